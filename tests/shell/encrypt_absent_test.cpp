// The binding when the library cannot be found. A program of its own: the
// binding's state is process-wide and nothing here may load the real library.

#include <gtest/gtest.h>

#include <QString>

#include "shell/KvEncryptApi.h"

TEST(KvEncryptAbsent, LoadFailsAndEveryCallRaises) {
    EXPECT_FALSE(KvEncrypt::Load(QStringLiteral("/nonexistent/libkvencrypt.so")));
    EXPECT_FALSE(KvEncrypt::IsLoaded());

    const auto expectNotInitialized = [](auto call) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const KvEncryptNotInitialized& e) {
            EXPECT_STREQ(e.what(), "KvEncrypt not initialized");
        }
    };
    expectNotInitialized([] { KvEncrypt::GetMd5(QStringLiteral("x")); });
    expectNotInitialized([] { KvEncrypt::EncodeRecordTitle(QStringLiteral("x"), QStringLiteral("k"), true); });
    // The empty text is its own code, yet an unloaded library is still reported.
    expectNotInitialized([] { KvEncrypt::EncodeRecordTitle(QString(), QStringLiteral("k"), false); });
    expectNotInitialized([] { KvEncrypt::EncodeRecordTitle("", 0, QByteArray("k"), false); });
    expectNotInitialized([] { KvEncrypt::EncodeRecordContent(QStringLiteral("x"), QStringLiteral("k"), true, true); });
    expectNotInitialized([] { KvEncrypt::CheckPasswordWithMask(QStringLiteral("x"), QStringLiteral("m")); });
    expectNotInitialized([] { KvEncrypt::GetMachineId(); });
    expectNotInitialized([] { KvEncrypt::GetHTMLFromMarkdownString(QStringLiteral("x")); });

    KvEncrypt::Finalize();  // harmless when nothing is loaded
    EXPECT_FALSE(KvEncrypt::IsLoaded());
}

TEST(KvEncryptAbsent, FileWithoutTheExportsIsRefused) {
    // A real shared object that lacks the twelve exports: opened, then closed.
    EXPECT_FALSE(KvEncrypt::Load(QStringLiteral("libc.so.6")));
    EXPECT_FALSE(KvEncrypt::IsLoaded());
    EXPECT_THROW(KvEncrypt::GetMd5(QStringLiteral("x")), KvEncryptNotInitialized);
}
