/*
 * Builds a popup frame with two option panels, chosen by the passphrase box, and a read-only
 * result line. Every option change calls Regenerate. It reads the visible panel, draws through
 * kvsignin::Generate with the system random source, and stores _refused and _bits. It then calls
 * KvUiTexts::Apply, which also rewrites the entropy line from those fields. ShowUnder draws and
 * places the popup, and Use emits Accepted with the drawn text and hides it.
 */
#include "ui/editor/KvGeneratorPopup.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "kvpassgen.h"
#include "ui/common/KvUiTexts.h"

namespace {

// The window offers the lengths people use; kivero-cli reaches the
// library's whole range.
constexpr int kMaxWindowLength = 128;

// Creates a named checkbox in its starting state; its label is bound to key, so it follows the
// language.
QCheckBox* Check(KvUiTexts* texts, QWidget* parent, const char* name, const QString& key, bool on) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setChecked(on);
    texts->Bind(box, "text", key);
    return box;
}

}  // namespace

// The Qt::Popup flag gives a top-level frame that Qt closes when the user clicks outside it.
// _texts is a child of the popup and watches it for language changes.
KvGeneratorPopup::KvGeneratorPopup(Lookup lookup, QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("PopupGenerator"));
    setFrameShape(QFrame::StyledPanel);
    _texts = new KvUiTexts(this, std::move(lookup));
    auto* outer = new QVBoxLayout(this);

    CheckPassphrase = Check(_texts, this, "CheckPassphrase", QStringLiteral("Passphrase"), false);
    outer->addWidget(CheckPassphrase);

    PanelCharacters = new QWidget(this);
    auto* chars = new QFormLayout(PanelCharacters);
    chars->setContentsMargins(0, 0, 0, 0);
    SpinLength = new QSpinBox(PanelCharacters);
    SpinLength->setObjectName(QStringLiteral("SpinLength"));
    // The range and starting value are set before any signal is connected below, so building the
    // popup draws nothing.
    SpinLength->setRange(kvsignin::kMinLength, kMaxWindowLength);
    SpinLength->setValue(kvsignin::CharOptions{}.length);
    auto* lengthLabel = new QLabel(PanelCharacters);
    _texts->Bind(lengthLabel, "text", QStringLiteral("Length"));
    chars->addRow(lengthLabel, SpinLength);
    CheckLower = Check(_texts, PanelCharacters, "CheckLower", QStringLiteral("Lower case (a-z)"), true);
    CheckUpper = Check(_texts, PanelCharacters, "CheckUpper", QStringLiteral("Upper case (A-Z)"), true);
    CheckDigits = Check(_texts, PanelCharacters, "CheckDigits", QStringLiteral("Digits (0-9)"), true);
    CheckSymbols = Check(_texts, PanelCharacters, "CheckSymbols", QStringLiteral("Symbols (!#%...)"), true);
    CheckNoLookAlikes = Check(_texts, PanelCharacters, "CheckNoLookAlikes",
                              QStringLiteral("Leave out look-alikes (0 O 1 l I |)"), true);
    for (QCheckBox* c : {CheckLower, CheckUpper, CheckDigits, CheckSymbols, CheckNoLookAlikes}) chars->addRow(c);
    outer->addWidget(PanelCharacters);

    PanelWords = new QWidget(this);
    auto* words = new QFormLayout(PanelWords);
    words->setContentsMargins(0, 0, 0, 0);
    SpinWords = new QSpinBox(PanelWords);
    SpinWords->setObjectName(QStringLiteral("SpinWords"));
    SpinWords->setRange(kvsignin::kMinWords, kvsignin::kMaxWords);
    SpinWords->setValue(kvsignin::PhraseOptions{}.words);
    auto* wordsLabel = new QLabel(PanelWords);
    _texts->Bind(wordsLabel, "text", QStringLiteral("Words"));
    words->addRow(wordsLabel, SpinWords);
    // The separator starts as the library's default and takes at most kMaxSeparatorBytes
    // characters.
    EditSeparator = new QLineEdit(QString::fromStdString(kvsignin::PhraseOptions{}.separator), PanelWords);
    EditSeparator->setObjectName(QStringLiteral("EditSeparator"));
    EditSeparator->setMaxLength(static_cast<int>(kvsignin::kMaxSeparatorBytes));
    auto* separatorLabel = new QLabel(PanelWords);
    _texts->Bind(separatorLabel, "text", QStringLiteral("Separator"));
    words->addRow(separatorLabel, EditSeparator);
    CheckCapitalize = Check(_texts, PanelWords, "CheckCapitalize", QStringLiteral("Capitalise words"), false);
    words->addRow(CheckCapitalize);
    outer->addWidget(PanelWords);

    EditGenerated = new QLineEdit(this);
    EditGenerated->setObjectName(QStringLiteral("EditGenerated"));
    EditGenerated->setReadOnly(true);
    EditGenerated->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    EditGenerated->setMinimumWidth(280);
    outer->addWidget(EditGenerated);
    LabelEntropy = new QLabel(this);
    LabelEntropy->setObjectName(QStringLiteral("LabelEntropy"));
    outer->addWidget(LabelEntropy);

    auto* buttons = new QHBoxLayout;
    ButtonRegenerate = new QPushButton(this);
    ButtonRegenerate->setObjectName(QStringLiteral("ButtonRegenerate"));
    _texts->Bind(ButtonRegenerate, "text", QStringLiteral("Regenerate"));
    ButtonUse = new QPushButton(this);
    ButtonUse->setObjectName(QStringLiteral("ButtonUsePassword"));
    // As the default button, Use is pressed by Enter.
    ButtonUse->setDefault(true);
    _texts->Bind(ButtonUse, "text", QStringLiteral("Use"));
    buttons->addStretch(1);
    buttons->addWidget(ButtonRegenerate);
    buttons->addWidget(ButtonUse);
    outer->addLayout(buttons);

    // The entropy line depends on the draw: it is written again on a change
    // of language from the figure kept.
    _texts->OnLanguageChange([this] {
        // With no character class chosen, the line shows a prompt instead of a figure.
        if (_refused) {
            LabelEntropy->setText(_texts->Text(QStringLiteral("Choose at least one character class")));
            return;
        }
        // Example: with _bits 77.25 the template gets "77.3" (one decimal) for %1. %2 gets
        // StrengthWord's word for that figure, looked up as a language key. The line is first
        // written when Regenerate calls Apply, because OnLanguageChange does not run it at
        // registration.
        LabelEntropy->setText(_texts->Text(QStringLiteral("Entropy: %1 bits (%2)"))
                                  .arg(QString::number(_bits, 'f', 1),
                                       _texts->Text(QString::fromLatin1(kvsignin::StrengthWord(_bits).data()))));
    });

    // The panels are switched before the draw, so Regenerate reads the options of the mode now
    // shown.
    connect(CheckPassphrase, &QCheckBox::toggled, this, [this] {
        UpdateModeWidgets();
        Regenerate();
    });
    // A spin box's valueChanged fires on each change, so each step draws a fresh password.
    for (QCheckBox* c : {CheckLower, CheckUpper, CheckDigits, CheckSymbols, CheckNoLookAlikes, CheckCapitalize})
        connect(c, &QCheckBox::toggled, this, &KvGeneratorPopup::Regenerate);
    for (QSpinBox* s : {SpinLength, SpinWords})
        connect(s, &QSpinBox::valueChanged, this, &KvGeneratorPopup::Regenerate);
    connect(EditSeparator, &QLineEdit::textChanged, this, &KvGeneratorPopup::Regenerate);
    connect(ButtonRegenerate, &QPushButton::clicked, this, &KvGeneratorPopup::Regenerate);
    // While the options are refused Current is empty, so Use does nothing.
    connect(ButtonUse, &QPushButton::clicked, this, [this] {
        if (Current().isEmpty()) return;
        emit Accepted(Current());
        hide();
    });
    // Sets the panel visibility once without drawing; the first draw waits for ShowUnder.
    UpdateModeWidgets();
}

void KvGeneratorPopup::UpdateModeWidgets() {
    const bool phrase = CheckPassphrase->isChecked();
    PanelCharacters->setVisible(!phrase);
    PanelWords->setVisible(phrase);
    // adjustSize resizes the popup to the panel now visible.
    adjustSize();
}

// While refused this is empty even if read before Regenerate clears the line.
QString KvGeneratorPopup::Current() const { return _refused ? QString() : EditGenerated->text(); }

// Only the controls of the current mode are read; the other panel keeps its values for when the
// user switches back.
void KvGeneratorPopup::Regenerate() {
    kvsignin::Generated g;
    std::string error;
    bool ok;
    if (CheckPassphrase->isChecked()) {
        kvsignin::PhraseOptions o;
        o.words = SpinWords->value();
        o.separator = EditSeparator->text().toStdString();
        o.capitalize = CheckCapitalize->isChecked();
        ok = kvsignin::Generate(o, kvsignin::SystemRandom(), g, error);
    } else {
        kvsignin::CharOptions o;
        o.length = SpinLength->value();
        // The chosen classes are ORed into a mask, so lower case plus digits gives kLower |
        // kDigits and no ticked box gives 0.
        o.classes =
            (CheckLower->isChecked() ? kvsignin::kLower : 0u) | (CheckUpper->isChecked() ? kvsignin::kUpper : 0u) |
            (CheckDigits->isChecked() ? kvsignin::kDigits : 0u) | (CheckSymbols->isChecked() ? kvsignin::kSymbols : 0u);
        o.excludeLookAlikes = CheckNoLookAlikes->isChecked();
        ok = kvsignin::Generate(o, kvsignin::SystemRandom(), g, error);
    }
    // The options the popup allows fail only without a class (or with a
    // control character typed into the separator).
    _refused = !ok;
    // A refused draw leaves 0 bits and an empty result, and Use is disabled.
    _bits = ok ? g.bits : 0;
    EditGenerated->setText(ok ? QString::fromStdString(g.text) : QString());
    ButtonUse->setEnabled(ok);
    // Apply runs every bound text and the entropy function, so the entropy line follows this draw.
    _texts->Apply();
}

// The popup draws first, so adjustSize measures it with the new text.
void KvGeneratorPopup::ShowUnder(QWidget* anchor) {
    Regenerate();
    adjustSize();
    // Its top-left goes to the anchor's bottom-left corner, in screen coordinates: an anchor 24
    // high puts it at the anchor's point (0, 24).
    move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    show();
    ButtonUse->setFocus();
}
