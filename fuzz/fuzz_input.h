// Splitting a fuzzer's input into the NUL-terminated texts the library
// takes: the input is cut at its NUL bytes, so every field is a C string as
// a caller would hand it over, and a field missing from a short input is
// the empty text. Also the one way a target reports a broken promise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace KvFuzz {

inline std::vector<std::string> Fields(const uint8_t* data, size_t size, size_t count) {
    std::vector<std::string> fields(count);
    size_t field = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            if (++field == count) break;
            continue;
        }
        fields[field].push_back(static_cast<char>(data[i]));
    }
    return fields;
}

// A promise of the code under test that the input broke: stop with a
// message, so libFuzzer keeps the input as a finding.
[[noreturn]] inline void Broken(const char* what) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

}  // namespace KvFuzz
