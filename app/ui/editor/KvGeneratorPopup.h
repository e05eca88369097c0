// KvGeneratorPopup: the password generator under the record page's
// password field. A small popup with the options of a password (length,
// character classes, look-alikes left out) or of a passphrase (words,
// separator, capitals), a fresh draw on every change, its entropy in bits
// beside it, and "Use", which hands the text to the page and closes.
//
// Every text comes from the language table and follows a change of
// language while the popup is open. The options cannot be set to something
// that gives no password: the counts are bounded and a popup without a
// character class says so instead of drawing.
#pragma once

#include <QFrame>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class KvUiTexts;

class KvGeneratorPopup : public QFrame {
    Q_OBJECT
public:
    using Lookup = std::function<QString(const QString&)>;
    KvGeneratorPopup(Lookup lookup, QWidget* parent);

    // Shows the popup under anchor with a fresh password.
    void ShowUnder(QWidget* anchor);
    // The password on show (empty when the options give none).
    QString Current() const;

signals:
    void Accepted(const QString& password);

private:
    void Regenerate();
    void UpdateModeWidgets();

    KvUiTexts* _texts = nullptr;
    QCheckBox* CheckPassphrase = nullptr;
    QWidget* PanelCharacters = nullptr;
    QWidget* PanelWords = nullptr;
    QSpinBox* SpinLength = nullptr;
    QCheckBox* CheckLower = nullptr;
    QCheckBox* CheckUpper = nullptr;
    QCheckBox* CheckDigits = nullptr;
    QCheckBox* CheckSymbols = nullptr;
    QCheckBox* CheckNoLookAlikes = nullptr;
    QSpinBox* SpinWords = nullptr;
    QLineEdit* EditSeparator = nullptr;
    QCheckBox* CheckCapitalize = nullptr;
    QLineEdit* EditGenerated = nullptr;
    QLabel* LabelEntropy = nullptr;
    QPushButton* ButtonRegenerate = nullptr;
    QPushButton* ButtonUse = nullptr;
    double _bits = 0;
    bool _refused = false;
};
