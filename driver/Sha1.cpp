/*
 * Hashes bytes in one libcrypto call and returns an empty string when that fails.
 */
#include "driver/Sha1.h"

#include <openssl/evp.h>

namespace karvo {

juce::String sha1Hex(const void* data, size_t size)
{
    // Stands in for the data pointer, which may be null, when size is 0.
    static const unsigned char nothing = 0;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(size > 0 ? data : &nothing, size, digest, &length, EVP_sha1(), nullptr) != 1 || length != 20)
        return {};
    // Group size 0 puts no spaces between bytes, so 20 bytes give exactly 40 digits.
    return juce::String::toHexString(digest, static_cast<int>(length), 0).toLowerCase();
}

juce::String sha1Hex(const juce::MemoryBlock& bytes)
{
    return sha1Hex(bytes.getData(), bytes.getSize());
}

} // namespace karvo
