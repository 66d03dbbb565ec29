/*
 * Builds the two test palettes and checks screen grabs. Each grab is written as a PNG under
 * CORVANE_GRAB_DIR and counts only when its pixels are not all one colour. The finders walk the
 * widget tree below a root and match labels, buttons and menu items by the exact text they show.
 * Labels and buttons count only when they are visible relative to that root.
 */
#include "Screens.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QToolButton>
#include <QVBoxLayout>

namespace screens {

QPalette lightPalette()
{
    // The two-colour constructor takes the button and window colours and derives the other roles
    // from them; the lines after set the text and base colours outright.
    QPalette palette(QColor(236, 236, 236), QColor(250, 250, 250));
    palette.setColor(QPalette::WindowText, QColor(28, 28, 30));
    palette.setColor(QPalette::Text, QColor(28, 28, 30));
    palette.setColor(QPalette::ButtonText, QColor(28, 28, 30));
    palette.setColor(QPalette::Base, Qt::white);
    return palette;
}

QPalette darkPalette()
{
    // Dark window and button colours, with light text. The dark palette also sets the alternate
    // base, placeholder and tooltip colours explicitly.
    QPalette palette(QColor(58, 58, 60), QColor(30, 30, 32));
    palette.setColor(QPalette::WindowText, QColor(235, 235, 240));
    palette.setColor(QPalette::Text, QColor(235, 235, 240));
    palette.setColor(QPalette::ButtonText, QColor(235, 235, 240));
    palette.setColor(QPalette::Base, QColor(44, 44, 46));
    palette.setColor(QPalette::AlternateBase, QColor(50, 50, 52));
    palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 155));
    palette.setColor(QPalette::ToolTipBase, QColor(58, 58, 60));
    palette.setColor(QPalette::ToolTipText, QColor(235, 235, 240));
    return palette;
}

bool grabShowsSomething(QWidget& widget, const QSize& size, const QString& name)
{
    widget.resize(size);
    widget.show();
    // Let pending layouts settle, as they do before a window on a desktop is drawn.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The grab is taken after the settling events have run, so it shows the laid-out widget rather
    // than its first unsized state.
    const QImage image = widget.grab().toImage();
    const QString folder = QStringLiteral(CORVANE_GRAB_DIR);
    // Creates the grab folder, and any missing parents, before saving into it.
    QDir().mkpath(folder);
    // A failed save counts as failure even if the image has content, so every passing grab leaves
    // a file behind.
    if (!image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")))
        return false;
    // Each pixel is compared with the top-left one; the first difference proves something was
    // drawn. An image of a single colour, such as an empty window background, gives false.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

bool grabShowsSomething(QWidget* view, const QPalette& palette, const QSize& size, const QString& name)
{
    // A stack window holds the view, and the layout makes the view its child. The view is
    // therefore deleted with the window when this function returns.
    QWidget window;
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(view);
    // The stretch keeps the view at its natural height at the top rather than spread over the
    // whole size.
    layout->addStretch(1);
    return grabShowsSomething(window, size, name);
}

namespace {

// Visibility is judged relative to `root`, so widgets count as shown even while `root` itself is
// not on screen, as long as nothing between them is hidden.
bool isShown(const QWidget& widget, const QWidget& root)
{
    return widget.isVisibleTo(&root);
}

} // namespace

QStringList visibleTexts(const QWidget& root)
{
    QStringList texts;
    // findChildren searches recursively, so labels nested at any depth are included, in the order
    // of the walk.
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (isShown(*label, root) && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

QStringList textsNotPlain(const QWidget& root)
{
    QStringList texts;
    // Hidden labels are included on purpose, since text could become markup once it is shown.
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->text().isEmpty() && label->textFormat() != Qt::PlainText)
            texts.append(label->text());
    }
    return texts;
}

QLabel* labelWithText(const QWidget& root, const QString& text)
{
    // Returns the first visible exact match in walk order; a later duplicate is never reached.
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (isShown(*label, root) && label->text() == text)
            return label;
    }
    return nullptr;
}

QList<QAbstractButton*> buttonsNamed(const QWidget& root, const QString& name)
{
    QList<QAbstractButton*> found;
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        if (!isShown(*button, root))
            continue;
        // The accessible name is consulted only when the button has no text. A button with text is
        // matched on its text alone, even if its accessible name equals `name`.
        if (button->text() == name || (button->text().isEmpty() && button->accessibleName() == name))
            found.append(button);
    }
    return found;
}

QMenu* menuOf(const QAbstractButton* button)
{
    // A QToolButton's own menu wins. Otherwise the first QMenu child is taken, which covers
    // buttons that pop up a menu they hold.
    if (const auto* tool = qobject_cast<const QToolButton*>(button); tool && tool->menu())
        return tool->menu();
    return button->findChild<QMenu*>();
}

QAction* menuItem(const QMenu& menu, const QString& text)
{
    // The comparison is exact, so an item whose text carries a mnemonic ampersand must be asked
    // for with that ampersand.
    for (QAction* action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace screens
