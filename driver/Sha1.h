#pragma once

// The digest by which ROM dumps are recognised and pictures and scans are told
// apart; the one place that asks libcrypto for it.

#include <juce_core/juce_core.h>

namespace karvo {

// The SHA-1 digest (FIPS 180-4) of the bytes as 40 lowercase hexadecimal digits,
// computed by OpenSSL's libcrypto. An empty block gives the digest of no bytes.
juce::String sha1Hex(const juce::MemoryBlock& bytes);
juce::String sha1Hex(const void* data, size_t size);

} // namespace karvo
