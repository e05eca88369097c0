/*
 * Colours and icons that follow a widget's palette, light or dark. OnPaletteChange runs an apply
 * function at once and again on each palette change of the widget or the application, through a
 * filter object parented to the widget; BindIcon and DeriveColours build on it. Icons are SVG
 * resources recoloured to the palette's button-text colour. PaintedIconEngine draws them at the
 * requested size and caches each size and mode. The Mix helpers blend palette roles into shades,
 * with larger shares on dark palettes.
 */
#include "ui/common/KvTheme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAction>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSvgRenderer>
#include <QWidget>
#include <memory>

namespace {

// Calls apply when the watched widget's palette (its own or the
// application's) changes; lives as the widget's child.
class PaletteWatch : public QObject {
public:
    // Because the watch is parented to the widget, it is destroyed with the widget and its filter
    // goes with it.
    PaletteWatch(QWidget* widget, std::function<void()> apply) : QObject(widget), _apply(std::move(apply)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The event is never swallowed: the base filter returns false, so the widget still handles
        // its own palette change.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) _apply();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> _apply;
};

// An icon painted by a function at the size it is shown at: QIcon asks for
// the pixels the screen needs (a 24 point icon at 200 % comes as a 48 pixel
// size) and marks the ratio on the picture itself, so nothing is drawn
// small and enlarged. Disabled, it is drawn faded.
class PaintedIconEngine : public QIconEngine {
public:
    explicit PaintedIconEngine(KvTheme::IconPainter painter) : _painter(std::move(painter)) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        // The fade is applied between save and restore, so the caller's painter opacity is left as
        // it was.
        if (mode == QIcon::Disabled) painter->setOpacity(kDisabledOpacity);
        _painter(*painter, rect);
        painter->restore();
    }
    // Each size and mode is drawn once and kept: a button asks again at
    // every repaint.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // Example key: a 48 by 48 request in Normal mode reads "48x48/0".
        const QString key = QStringLiteral("%1x%2/%3").arg(size.width()).arg(size.height()).arg(int(mode));
        if (const auto kept = _drawn.constFind(key); kept != _drawn.cend()) return *kept;
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        painter.end();
        _drawn.insert(key, pixmap);
        return pixmap;
    }
    // The copy shares the painter function but starts with an empty cache.
    QIconEngine* clone() const override { return new PaintedIconEngine(_painter); }

private:
    static constexpr qreal kDisabledOpacity = 0.4;
    KvTheme::IconPainter _painter;
    QHash<QString, QPixmap> _drawn;
};

}  // namespace

// Lightness runs from 0 to 255; the dark palette's window colour has a lightness of 46, so it
// counts as dark.
bool KvTheme::IsDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QIcon KvTheme::Icon(const QString& name, const QPalette& palette) {
    QFile file(QStringLiteral(":/kivero/icons/%1.svg").arg(name));
    // A missing resource, or an SVG that does not parse, gives a null icon.
    if (!file.open(QIODevice::ReadOnly)) return QIcon();
    QByteArray svg = file.readAll();
    // Every literal #000000 in the file becomes the button-text colour as #rrggbb, so black-drawn
    // icons take the palette's text colour.
    svg.replace("#000000", palette.color(QPalette::ButtonText).name().toLatin1());
    // The renderer is shared, so the painter function, its copies and the engine clones all use
    // one parsed SVG.
    auto renderer = std::make_shared<QSvgRenderer>(svg);
    if (!renderer->isValid()) return QIcon();
    return PaintedIcon([renderer](QPainter& painter, const QRectF& rect) { renderer->render(&painter, rect); });
}

QIcon KvTheme::PaintedIcon(IconPainter painter) { return QIcon(new PaintedIconEngine(std::move(painter))); }

void KvTheme::OnPaletteChange(QWidget* widget, std::function<void()> apply) {
    apply();
    // The widget owns the watch, so nothing here deletes it.
    new PaletteWatch(widget, std::move(apply));
}

void KvTheme::BindIcon(QAbstractButton* button, const QString& name) {
    OnPaletteChange(button, [button, name] { button->setIcon(Icon(name, button->palette())); });
}

void KvTheme::BindIcon(QAction* action, QWidget* shownOn, const QString& name) {
    // The watch lives on shownOn, which may outlast the action; the QPointer turns null once the
    // action is destroyed, and the call is then skipped.
    OnPaletteChange(shownOn, [action = QPointer<QAction>(action), shownOn, name] {
        if (action) action->setIcon(Icon(name, shownOn->palette()));
    });
}

QPixmap KvTheme::Canvas(const QSize& size) {
    // At the application's ratio 2, a size of 24 by 24 gives a 48 by 48 pixel map that paints at
    // 24 points.
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QColor KvTheme::Mix(const QColor& a, const QColor& b, qreal share) {
    // A share of 0 gives a and 1 gives b; white mixed with black at 0.4 gives a 60 % grey. The
    // result is opaque whatever alpha the inputs have.
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * share, a.greenF() + (b.greenF() - a.greenF()) * share,
                            a.blueF() + (b.blueF() - a.blueF()) * share);
}

QColor KvTheme::SecondaryText(const QPalette& palette) {
    return Mix(palette.color(QPalette::Text), palette.color(QPalette::Window), 0.4);
}

QColor KvTheme::ChipFill(const QPalette& palette) {
    // Dark palettes take a larger share of the highlight, so the tint still shows against a dark
    // base.
    return Mix(palette.color(QPalette::Base), palette.color(QPalette::Highlight), IsDark(palette) ? 0.28 : 0.12);
}

QColor KvTheme::ChipBorder(const QPalette& palette) {
    return Mix(palette.color(QPalette::Base), palette.color(QPalette::Highlight), IsDark(palette) ? 0.6 : 0.4);
}

QColor KvTheme::Separator(const QPalette& palette) {
    return Mix(palette.color(QPalette::Base), palette.color(QPalette::Text), IsDark(palette) ? 0.14 : 0.1);
}

QColor KvTheme::Hover(const QPalette& palette) {
    return Mix(palette.color(QPalette::Base), palette.color(QPalette::Text), IsDark(palette) ? 0.07 : 0.04);
}

void KvTheme::DeriveColours(QWidget* widget, std::function<void(QPalette&)> derive) {
    // Setting the widget's palette is itself a palette change: the second
    // call sets the same colours, which Qt ignores, so this ends there.
    OnPaletteChange(widget, [widget, derive = std::move(derive)] {
        QPalette palette = widget->palette();
        derive(palette);
        widget->setPalette(palette);
    });
}

void KvTheme::MakeSecondary(QWidget* widget) {
    DeriveColours(widget, [](QPalette& p) { p.setColor(QPalette::WindowText, SecondaryText(p)); });
}

void KvTheme::MakeTip(QWidget* widget) {
    // Without auto-fill the widget does not paint its Window colour, so the tip background would
    // not show.
    widget->setAutoFillBackground(true);
    DeriveColours(widget, [](QPalette& p) {
        p.setColor(QPalette::Window, p.color(QPalette::ToolTipBase));
        p.setColor(QPalette::WindowText, p.color(QPalette::ToolTipText));
    });
}

QPalette KvTheme::DarkPalette() {
    QPalette p;
    const QColor window(0x2B, 0x2D, 0x31), base(0x1E, 0x1F, 0x22), text(0xE3, 0xE5, 0xE8);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    // Tooltips and tip strips stand a shade above the page, as on light.
    p.setColor(QPalette::ToolTipBase, QColor(0x3A, 0x3C, 0x42));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8A, 0x8F, 0x98));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0x3D, 0x7E, 0xD6));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x6C, 0xB6, 0xFF));
    p.setColor(QPalette::LinkVisited, QColor(0xB3, 0x9D, 0xF5));
    p.setColor(QPalette::Light, QColor(0x45, 0x48, 0x4F));
    p.setColor(QPalette::Midlight, QColor(0x3A, 0x3C, 0x42));
    p.setColor(QPalette::Mid, QColor(0x30, 0x32, 0x37));
    p.setColor(QPalette::Dark, QColor(0x18, 0x19, 0x1C));
    p.setColor(QPalette::Shadow, Qt::black);
    // setColor with no group sets every group; these three lines then change only the disabled
    // state.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x7A, 0x7E, 0x86));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x7A, 0x7E, 0x86));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x7A, 0x7E, 0x86));
    return p;
}
