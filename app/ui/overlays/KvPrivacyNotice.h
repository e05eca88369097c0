// TKvPrivacyNotice: the privacy notice (LayoutPrivacy) shown over the whole
// window until the user answers it: a panel of opacity 0.8, the read-only,
// word-wrapped text MemoPrivacy, and the buttons ButtonDecline and
// ButtonAgree. The window decides what each answer does; the notice only
// clears its text, hides and reports the answer.
#pragma once

class KvOverlayFocus;

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

class TKvPrivacyNotice : public QWidget {
    Q_OBJECT
public:
    static constexpr double kOpacity = 0.8;

    explicit TKvPrivacyNotice(QWidget* window);

    // The button captions (texts of the language table).
    void SetTexts(const QString& decline, const QString& agree);
    // Puts the text into MemoPrivacy in one update and shows the notice.
    void ShowNotice(const QString& text);
    QString Text() const;

signals:
    void Agreed();
    void Declined();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Tab and Shift+Tab stay among the overlay's own widgets.
    bool focusNextPrevChild(bool next) override;

private:
    void Answer(bool agreed);

    QPlainTextEdit* MemoPrivacy;
    QPushButton* ButtonDecline;
    QPushButton* ButtonAgree;
    KvOverlayFocus* _focus = nullptr;
};
