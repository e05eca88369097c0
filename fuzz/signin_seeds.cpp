// Seeds for the sign-in targets: the tests' sample export of each format
// behind its format byte, and one-time addresses for each hash.
#include <QFile>
#include <string>

#include "seeds.h"
#include "storage/KvForeignImport.h"

namespace KvFuzzSeeds {

// The sample files are read from the source tree's tests folder; a sample that cannot be opened is
// skipped and gives no seed.
void WriteSigninSeeds(const std::string& dir) {
    const struct {
        KvForeignImport::Format format;
        const char* file;
    } samples[] = {
        {KvForeignImport::Format::KeePassXc, "keepassxc.csv"},
        {KvForeignImport::Format::BitwardenCsv, "bitwarden.csv"},
        {KvForeignImport::Format::BitwardenJson, "bitwarden.json"},
        {KvForeignImport::Format::Chrome, "chrome.csv"},
        {KvForeignImport::Format::Firefox, "firefox.csv"},
        {KvForeignImport::Format::OnePassword, "1password.csv"},
    };
    const auto& formats = KvForeignImport::Formats();
    for (const auto& s : samples) {
        QFile file(QStringLiteral(KV_SOURCE_DIR "/tests/csv/foreign/") + QLatin1String(s.file));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        // The first byte is the format's position in Formats(), looked up by value so the seed
        // follows that list's order; a format not in the list falls back to index 0.
        char index = 0;
        for (std::size_t i = 0; i < formats.size(); ++i)
            if (formats[i].format == s.format) index = static_cast<char>(i);
        Write(dir, "fuzz_foreign_import", s.file, std::string(1, index) + bytes.toStdString());
    }
    // One bare address, and one inside other text with a padded secret, SHA512, 8 digits and a
    // 60-second period.
    Write(dir, "fuzz_otpauth", "sha1", "otpauth://totp/A:b?secret=GEZDGNBVGY3TQOJQ&issuer=A");
    Write(dir, "fuzz_otpauth", "sha512",
          "notes\notpauth://totp/x?secret=GEZDGNBVGY3TQOJQGEZA====&algorithm=SHA512&digits=8&period=60\n");
}

}  // namespace KvFuzzSeeds
