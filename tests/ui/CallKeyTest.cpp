// The keys of the call screens: their looks in each state, the keypad's presses, and the phonebook row.
#include "Screens.h"

#include "Corvane/ui/CallKey.h"
#include "Corvane/ui/Keypad.h"
#include "Corvane/ui/Look.h"
#include "Corvane/ui/PhonebookRow.h"

#include "support/QtPrinters.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using corvane::ui::CallKey;
using corvane::ui::Hue;

namespace corvane::ui {

// Declared in corvane::ui so GoogleTest finds it by argument-dependent lookup. When an Appearance
// comparison fails, it prints each colour as #AARRGGBB, then the opacity.
static void PrintTo(const CallKey::Appearance& look, std::ostream* out)
{
    *out << "fill " << look.fill.name(QColor::HexArgb).toStdString() << ", border "
         << look.border.name(QColor::HexArgb).toStdString() << ", label "
         << look.label.name(QColor::HexArgb).toStdString() << ", opacity " << look.opacity;
}

} // namespace corvane::ui

namespace {

// The palette's window-text colour at the given alpha. Fills and borders below are this colour at
// 0.10 or 0.28, and alpha 0 gives the clear colour.
QColor primaryAt(const QPalette& palette, qreal alpha)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(alpha);
    return color;
}

} // namespace

TEST(CallKeyTest, EachLookInEachState)
{
    const QPalette palette = screens::lightPalette();
    const QColor tint = corvane::ui::hue(Hue::blue, palette);
    const QColor secondary = corvane::ui::secondaryText(palette);
    const QColor green = corvane::ui::hue(Hue::green, palette);
    const QColor clear = primaryAt(palette, 0);
    QColor darkLabel(Qt::black);
    // Black at 85 %: the label expected on the green Call key.
    darkLabel.setAlphaF(0.85);

    struct Case {
        const char* name;
        CallKey* key;
        bool enabled;
        bool on;
        bool pressed;
        CallKey::Appearance look;
    };
    QWidget parent;
    parent.setPalette(palette);
    // Every key is a child of parent and is destroyed with it. Each case builds its own key, so
    // state set in one case does not carry into the next.
    const auto dial
        = [&parent](const char* key) { return CallKey::dialKey(QString::fromLatin1(key), false, &parent); };
    const auto control
        = [&parent]() { return CallKey::controlKey("Mute", "mic.fill", CallKey::Label::stacked, &parent); };
    const auto filled
        = [&parent, &green]() { return CallKey::filledKey("Call", "phone.fill", green, true, &parent); };
    // Digits, 0 included, get a faint fill, a clear border and a tint label. Star and pound get a
    // border and a secondary label instead of a fill. Pressing drops opacity to 0.55 on dial and
    // control keys and to 0.7 on filled and hang-up keys. A disabled filled key turns grey; a
    // disabled control is at 0.5 opacity. An on control keeps its tint fill and white label even
    // when disabled, and disabled wins over pressed: 0.5, not 0.55.
    const Case cases[] = {
        {"digit", dial("5"), true, false, false, {primaryAt(palette, 0.10), clear, tint, 1}},
        {"zero is a digit", dial("0"), true, false, false, {primaryAt(palette, 0.10), clear, tint, 1}},
        {"star", dial("*"), true, false, false, {clear, primaryAt(palette, 0.28), secondary, 1}},
        {"pound pressed", dial("#"), true, false, true, {clear, primaryAt(palette, 0.28), secondary, 0.55}},
        {"call", filled(), true, false, false, {green, Qt::transparent, darkLabel, 1}},
        {"call disabled", filled(), false, false, false,
            {primaryAt(palette, 0.10), Qt::transparent, secondary, 1}},
        {"decline pressed", CallKey::filledKey("Decline", "phone.down.fill", Qt::red, false, &parent), true,
            false, true, {Qt::red, Qt::transparent, Qt::white, 0.7}},
        {"control", control(), true, false, false, {primaryAt(palette, 0.10), Qt::transparent, tint, 1}},
        {"control on", control(), true, true, false, {tint, Qt::transparent, Qt::white, 1}},
        {"control pressed", control(), true, false, true,
            {primaryAt(palette, 0.10), Qt::transparent, tint, 0.55}},
        {"control disabled", control(), false, false, false,
            {primaryAt(palette, 0.10), Qt::transparent, secondary, 0.5}},
        {"control on, disabled", control(), false, true, true, {tint, Qt::transparent, Qt::white, 0.5}},
        {"hang up pressed", CallKey::hangUpKey("Hang up", "phone.down.fill", &parent), true, false, true,
            {corvane::ui::hue(Hue::red, palette), Qt::transparent, Qt::white, 0.7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // isChecked must follow setOn in every case, whatever the enabled and pressed states.
        c.key->setEnabled(c.enabled);
        c.key->setOn(c.on);
        c.key->setDown(c.pressed);
        EXPECT_EQ(c.key->appearance(), c.look);
        EXPECT_EQ(c.key->isChecked(), c.on);
    }
}

TEST(CallKeyTest, SizesAndNames)
{
    QWidget row;
    auto* grid = new QHBoxLayout(&row);
    CallKey* compact = CallKey::dialKey("1", true, &row);
    CallKey* tall = CallKey::dialKey("1", false, &row);
    grid->addWidget(compact);
    grid->addWidget(tall);
    // The row is 300 wide, so the two keys share it. The compact key is 32 high and the tall one
    // 42, and each stretches past 100 wide.
    row.resize(300, 60);
    row.show();
    QApplication::processEvents();
    EXPECT_EQ(compact->height(), 32);
    EXPECT_EQ(tall->height(), 42);
    // Both take the width they are given.
    EXPECT_GT(compact->width(), 100);

    const struct {
        QString key;
        QString name;
    } names[] = {{"*", "Star"}, {"#", "Pound"}, {"0", "0"}, {"7", "7"}};
    for (const auto& n : names)
        EXPECT_EQ(CallKey::dialKey(n.key, false, &row)->accessibleName(), n.name);

    // A long caption stays on one line, shrunk to 70 % at the most, and the label stays 84 wide.
    CallKey* roomy = CallKey::controlKey("Mute", "mic.fill", CallKey::Label::stacked, &row);
    CallKey* crowded
        = CallKey::controlKey("Transfer to the front desk now", "mic.fill", CallKey::Label::stacked, &row);
    // The size hint is the 84-wide label plus 12, by 56, whatever the caption's length. The long
    // caption fits by shrinking its font to 70 % of the short one's.
    EXPECT_EQ(roomy->sizeHint(), QSize(84 + 12, 56));
    EXPECT_EQ(crowded->sizeHint(), QSize(84 + 12, 56));
    EXPECT_NEAR(crowded->captionFont().pointSizeF(), roomy->captionFont().pointSizeF() * 0.7, 0.01);
    EXPECT_EQ(CallKey::filledKey("Call", "phone.fill", Qt::green, true, &row)->sizeHint().height(), 42);

    // A click leaves a control as the phone set it.
    roomy->setOn(true);
    roomy->show();
    // The click must not toggle the key: it stays on, and checked, as setOn left it.
    QTest::mouseClick(roomy, Qt::LeftButton);
    EXPECT_TRUE(roomy->isOn());
    EXPECT_TRUE(roomy->isChecked());
}

// Each key of rows() is found by its text, checked to be 32 high and clicked. The pressed signal
// must carry each key's text in the order clicked, 123456789*0# for the twelve keys, and the
// keypad stays within 200 wide.
TEST(CallKeyTest, KeypadReportsEachKeyAsItsOwnText)
{
    corvane::ui::Keypad keypad;
    keypad.show();
    QSignalSpy presses(&keypad, &corvane::ui::Keypad::pressed);
    QStringList expected;
    for (const QStringList& row : corvane::ui::Keypad::rows()) {
        for (const QString& key : row) {
            CallKey* button = nullptr;
            for (CallKey* candidate : keypad.findChildren<CallKey*>()) {
                if (candidate->text() == key)
                    button = candidate;
            }
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->height(), 32);
            QTest::mouseClick(button, Qt::LeftButton);
            expected << key;
        }
    }
    QStringList pressed;
    for (const QList<QVariant>& press : presses)
        pressed << press.at(0).toString();
    EXPECT_EQ(pressed, expected);
    EXPECT_EQ(expected.join(QString()), QStringLiteral("123456789*0#"));
    EXPECT_LE(keypad.width(), 200);
}

TEST(CallKeyTest, PhonebookRowChoosesItsEntryAndShowsItsTextsPlain)
{
    const kit::Phonebook::Entry entry(
        kit::Phonebook::Entry::Kind::contact, "<b>Acme</b> & Co", "", "(555) 123-4567");
    corvane::ui::PhonebookRow row(entry);
    row.resize(380, 40);
    row.show();
    // The accessible name joins name, detail and number with ", ", keeping the empty detail. No
    // detail label is made for an empty detail, and the name is plain text, so its markup shows as
    // written.
    EXPECT_EQ(row.accessibleName(), QStringLiteral("<b>Acme</b> & Co, , (555) 123-4567"));
    EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("detail")), nullptr);
    EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("name"))->textFormat(), Qt::PlainText);
    QList<kit::Phonebook::Entry> chosen;
    QObject::connect(&row, &corvane::ui::PhonebookRow::chosen,
        [&chosen](const kit::Phonebook::Entry& picked) { chosen.append(picked); });
    // A click on the number chooses the row too.
    QTest::mouseClick(row.findChild<QLabel*>(QStringLiteral("number")), Qt::LeftButton);
    // The second click lands at x 370 of the 380-wide row, on the row itself. Both it and the
    // click on the number choose the entry, so two choices arrive.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(370, 20));
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen.at(0), entry);
    EXPECT_EQ(
        corvane::ui::PhonebookRow::symbolName(kit::Phonebook::Entry::Kind::mobile), QStringLiteral("iphone"));
}

// A board with every kind of key and a phonebook row, grabbed at 440 by 340 once in each palette.
TEST(CallKeyTest, KeysLookRightInLightAndDark)
{
    for (const bool dark : {false, true}) {
        QWidget board;
        board.setPalette(dark ? screens::darkPalette() : screens::lightPalette());
        board.setAutoFillBackground(true);
        auto* grid = new QGridLayout(&board);
        grid->setSpacing(8);
        grid->addWidget(new corvane::ui::Keypad(&board), 0, 0, 1, 4);
        grid->addWidget(CallKey::dialKey("*", false, &board), 1, 0);
        grid->addWidget(CallKey::dialKey("5", false, &board), 1, 1);
        grid->addWidget(CallKey::filledKey("Answer", "phone.fill",
                            corvane::ui::hue(Hue::green, board.palette()), true, &board),
            1, 2);
        grid->addWidget(CallKey::filledKey("Decline", "phone.down.fill",
                            corvane::ui::hue(Hue::red, board.palette()), false, &board),
            1, 3);
        CallKey* muted = CallKey::controlKey("Mute", "mic.slash.fill", CallKey::Label::stacked, &board);
        muted->setOn(true);
        CallKey* park = CallKey::controlKey("Park", "parkingsign", CallKey::Label::stacked, &board);
        park->setEnabled(false);
        grid->addWidget(muted, 2, 0);
        grid->addWidget(CallKey::controlKey("Hold", "pause.fill", CallKey::Label::stacked, &board), 2, 1);
        grid->addWidget(park, 2, 2);
        grid->addWidget(CallKey::hangUpKey("Hang up", "phone.down.fill", &board), 2, 3);
        grid->addWidget(
            new corvane::ui::PhonebookRow(kit::Phonebook::Entry(kit::Phonebook::Entry::Kind::mobile,
                                              "Sam Ortiz", "Mobile", "(555) 010-2020"),
                &board),
            3, 0, 1, 4);
        EXPECT_TRUE(screens::grabShowsSomething(board, {440, 340}, dark ? "keys-dark" : "keys-light"));
    }
}
