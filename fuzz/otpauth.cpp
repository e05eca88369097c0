// One-time addresses as a document may hold them: any text.
//
// An address is refused with a reason, or gives codes of exactly the
// digits it asks for at any time, and a countdown within its period.
#include <string>

#include "fuzz_input.h"
#include "kvtotp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kvsignin::OtpParams params;
    std::string error;
    const std::string uri = kvsignin::FindOtpAuth(text);
    for (const std::string& candidate : {text, uri}) {
        if (!kvsignin::ParseOtpAuth(candidate, params, error)) {
            if (error.empty()) KvFuzz::Broken("a refusal without a reason");
            continue;
        }
        for (const std::int64_t t : {std::int64_t{0}, std::int64_t{59}, std::int64_t{20000000000}}) {
            const std::string code = kvsignin::TotpCode(params, t);
            if (code.size() != static_cast<std::size_t>(params.digits)) KvFuzz::Broken("a code of the wrong length");
            const int left = kvsignin::SecondsLeft(params, t);
            if (left < 1 || left > params.period) KvFuzz::Broken("a countdown outside the period");
        }
    }
    std::string bytes;
    kvsignin::Base32Decode(text, bytes);
    return 0;
}
