// TKvCaptchaBox: the captcha box (LayoutCaptcha), an overlay over the whole
// window with a frame in its centre: the captcha picture (ImageCaptcha; a
// click asks for a new one), the box for the typed captcha (EditCaptcha;
// Enter sends, Esc closes) and the buttons "Ok" and "Cancel". A click on
// the shade around the frame closes it as well. The box only shows and
// reports; the window fetches the picture and signs in.
#pragma once

class KvOverlayFocus;

#include <QByteArray>
#include <QFrame>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class KvUiTexts;

class TKvCaptchaBox : public QWidget {
    Q_OBJECT
public:
    explicit TKvCaptchaBox(QWidget* window);

    // The texts come from the window's language table, and follow it.
    void SetTexts(std::function<QString(const QString&)> lookup);
    QFrame* Frame() const { return _frame; }
    // Shows the box with an empty captcha box and the focus in it, or hides it.
    void ShowBox(bool on);
    bool IsShown() const { return isVisible(); }
    // Shows the picture the service sent; bytes that are no picture leave
    // the one shown.
    bool SetPicture(const QByteArray& bytes);
    QString Captcha() const;

signals:
    // The picture was clicked: a new one is wanted.
    void RefreshRequested();
    // "Ok" or Enter with the typed captcha.
    void Submitted(const QString& captcha);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab and Shift+Tab stay among the overlay's own widgets.
    bool focusNextPrevChild(bool next) override;

private:
    QFrame* _frame;
    QLabel* _title;
    QLabel* ImageCaptcha;
    QLineEdit* EditCaptcha;
    QPushButton* ButtonCaptcha;
    QPushButton* ButtonCaptchaCancel;
    KvUiTexts* _texts = nullptr;
    KvOverlayFocus* _focus = nullptr;
};
