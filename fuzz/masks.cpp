// Password masks and the client record key mask, as read from a damaged or
// foreign file. Input: password NUL mask.
//
// A mask made from a password accepts that password.
#include "fuzz_input.h"
#include "kvencrypt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto f = KvFuzz::Fields(data, size, 2);
    const std::string& password = f[0];
    const std::string& mask = f[1];

    KvEncrypt::CheckPasswordWithMask(password.c_str(), mask.c_str());
    KvEncrypt::GetClientRecordKeyFromMask(mask.c_str());
    KvEncrypt::GetClientRecordKeyFromMask(password.c_str());

    // Making a mask draws fresh random bytes; only short passwords, so the
    // target stays fast.
    if (!password.empty() && password.size() <= 64) {
        const std::string made = KvEncrypt::CreatePasswordMask(password.c_str());
        if (made.empty()) KvFuzz::Broken("no mask for a password");
        if (!KvEncrypt::CheckPasswordWithMask(password.c_str(), made.c_str()))
            KvFuzz::Broken("a mask refused its own password");
    }
    return 0;
}
