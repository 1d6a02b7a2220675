#pragma once

// Puts the process in a locale that writes numbers with a comma for the decimal
// sign, as a host may, for the lifetime of the object, and restores the previous
// one afterwards: the global C++ locale gets a facet with a comma and point-grouped
// thousands (whatever locales are installed), and the C library's LC_NUMERIC a
// German locale where one is installed (cLibraryHasComma() tells whether).

#include <clocale>
#include <locale>
#include <string>

namespace testkit {

class ScopedCommaLocale
{
public:
    ScopedCommaLocale() : previous(std::locale::global(std::locale(std::locale::classic(), new CommaPoint)))
    {
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        previousNumeric = current != nullptr ? current : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
            if (std::setlocale(LC_NUMERIC, name) != nullptr)
                break;
    }
    ~ScopedCommaLocale()
    {
        std::setlocale(LC_NUMERIC, previousNumeric.c_str());
        std::locale::global(previous);
    }
    ScopedCommaLocale(const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

    static bool cLibraryHasComma() { return *std::localeconv()->decimal_point == ','; }

private:
    struct CommaPoint : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };

    std::locale previous;
    std::string previousNumeric;
};

} // namespace testkit
