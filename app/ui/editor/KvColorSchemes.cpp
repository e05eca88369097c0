#include "ui/editor/KvColorSchemes.h"

#include <cmath>

namespace {

struct Scheme {
    const char* name;
    const char* background;
    const char* text;
    // The rendered view's links, code and block quotes: each chosen to
    // read clearly on the background (a contrast ratio of 4.5:1 or more),
    // where the browser's own link blue is lost on the dark schemes.
    const char* link;
    const char* code;
    const char* quote;
};

// Index order is what the settings store; never reorder.
constexpr Scheme kSchemes[KvColorSchemes::kSchemeCount] = {
    {"Black", "1F272D", "8BB9B3", "6CB6FF", "E6C07B", "9AA5AD"},
    {"Blue", "CDE0E7", "194E82", "0B4F9C", "7A1F4A", "3E5566"},
    {"Gray", "393D49", "B2A7A2", "8CC8FF", "F0C674", "C8CDD6"},
    {"Green", "CCE3E5", "34621E", "0B4F9C", "7A2E0E", "3F5A44"},
    {"Pink", "FFF4F8", "C64D74", "0645AD", "8A1C45", "6B4A57"},
    {"White", "FFFFFF", "333333", "0645AD", "9C1D4B", "5A5A5A"},
    {"Yellow", "F0E4CE", "3B270C", "0B4A8B", "7A2E0E", "5C4A30"},
};

QColor Hex(const char* digits) { return QColor(QLatin1Char('#') + QString::fromLatin1(digits)); }

const Scheme& SchemeAt(int scheme) { return kSchemes[scheme >= 1 && scheme < KvColorSchemes::kSchemeCount ? scheme : 0]; }

}  // namespace

QStringList KvColorSchemes::SchemeNames() {
    QStringList names;
    for (const Scheme& s : kSchemes) names << QString::fromLatin1(s.name);
    return names;
}

void KvColorSchemes::GetSchemeColors(int scheme, QString& background, QString& text) {
    background = QString::fromLatin1(SchemeAt(scheme).background);
    text = QString::fromLatin1(SchemeAt(scheme).text);
}

QColor KvColorSchemes::Background(int scheme) { return Hex(SchemeAt(scheme).background); }
QColor KvColorSchemes::TextColor(int scheme) { return Hex(SchemeAt(scheme).text); }
QColor KvColorSchemes::LinkColor(int scheme) { return Hex(SchemeAt(scheme).link); }
QColor KvColorSchemes::CodeColor(int scheme) { return Hex(SchemeAt(scheme).code); }
QColor KvColorSchemes::QuoteColor(int scheme) { return Hex(SchemeAt(scheme).quote); }

QList<int> KvColorSchemes::FontSizes() { return {14, 18, 22, 26, 30, 36, 48, 72}; }

int KvColorSchemes::FontSizeAt(int index) {
    const QList<int> sizes = FontSizes();
    return index >= 0 && index < sizes.size() ? sizes[index] : sizes[0];
}

int KvColorSchemes::PagePixels(int points) {
    const float scaled = static_cast<float>(points) * 16.0f / 14.0f;
    // nearbyint rounds in the current mode, which is to nearest, ties even.
    return static_cast<int>(std::nearbyint(static_cast<double>(scaled) * 1.3));
}
