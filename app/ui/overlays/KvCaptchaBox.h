// TKvCaptchaBox: the captcha box (LayoutCaptcha), an overlay over the whole
// window whose centre frame the sign-in page fills with the captcha picture
// and its input. The window only places, shows and hides it.
#pragma once

#include <QFrame>

class TKvCaptchaBox : public QWidget {
    Q_OBJECT
public:
    explicit TKvCaptchaBox(QWidget* window);

    // The frame the sign-in page puts its controls into.
    QFrame* Frame() const { return _frame; }
    void ShowBox(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QFrame* _frame;
};
