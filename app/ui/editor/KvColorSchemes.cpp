#include "ui/editor/KvColorSchemes.h"

#include <cmath>

namespace {

struct Scheme {
    const char* name;
    const char* background;
    const char* text;
};

// Index order is what the settings store; never reorder.
constexpr Scheme kSchemes[KvColorSchemes::kSchemeCount] = {
    {"Black", "1F272D", "8BB9B3"}, {"Blue", "CDE0E7", "194E82"},  {"Gray", "393D49", "B2A7A2"},
    {"Green", "CCE3E5", "34621E"}, {"Pink", "FFF4F8", "C64D74"},  {"White", "FFFFFF", "333333"},
    {"Yellow", "F0E4CE", "3B270C"},
};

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

QColor KvColorSchemes::Background(int scheme) {
    return QColor(QLatin1Char('#') + QString::fromLatin1(SchemeAt(scheme).background));
}

QColor KvColorSchemes::TextColor(int scheme) {
    return QColor(QLatin1Char('#') + QString::fromLatin1(SchemeAt(scheme).text));
}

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
