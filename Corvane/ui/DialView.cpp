/*
 * Builds the dial screen: one field that holds either digits or a name, a card of phonebook
 * matches, the chosen entry's line, the phone's note, and a dial pad with Call and delete. Every
 * change ends in refresh(): edits to the field, phone status and note changes, phonebook changes
 * and console changes. refresh() uses isName() to decide whether the match card or the pad is
 * shown, and whether Call is enabled. call() either picks the first match or dials. choose() fills
 * the field with an entry's number and keeps the entry until numberChanged() sees the text differ
 * from that number.
 */
#include "Corvane/ui/DialView.h"

#include "Corvane/app/AppModel.h"
#include "Corvane/ui/CallKey.h"
#include "Corvane/ui/Card.h"
#include "Corvane/ui/Keypad.h"
#include "Corvane/ui/Look.h"
#include "Corvane/ui/OfficeScreens.h"
#include "Corvane/ui/OneLineLabel.h"
#include "Corvane/ui/PhonebookRow.h"
#include "Corvane/ui/Stacks.h"
#include "Corvane/ui/Symbols.h"

#include "Corvane/office/Directory.h"
#include "Corvane/phone/Phone.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane::ui {

namespace {

// True when every character is a space or a tab. An empty string counts as blank too, since all_of
// over an empty range is true, so canCall() refuses an empty field.
bool isBlank(const QString& text)
{
    return std::all_of(
        text.cbegin(), text.cend(), [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

// The field's frame: a faint rounded box with a faint line round it; a press anywhere in it runs
// `pressed`.
class FieldRow final : public QWidget {
public:
    FieldRow(std::function<void()> pressed, QWidget* parent)
        : QWidget(parent)
        , m_pressed(std::move(pressed))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(withAlpha(palette().color(QPalette::WindowText), 0.10));
        painter.setPen(QPen(withAlpha(palette().color(QPalette::WindowText), 0.22), 1));
        // The half-pixel inset puts the 1-pixel pen on pixel centres, so the outline is not cut
        // off at the widget's edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
    // Any press on the frame, including its padding around the text, runs the callback; DialView
    // passes one that focuses the field.
    void mousePressEvent(QMouseEvent*) override { m_pressed(); }

private:
    std::function<void()> m_pressed;
};

// The delete key: a symbol in a faint circle, half transparent while disabled.
class DeleteKey final : public QAbstractButton {
public:
    explicit DeleteKey(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Delete the last digit"));
        // Reached by Tab, like the keys beside it; a click leaves the focus in the field.
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(QStringLiteral("Delete the last digit"));
    }

    // Only presses inside the inscribed circle count. At 28×28 the centre is (13, 13), so the
    // corner (0, 0) lies about 18.4 away, beyond the radius of 14, and does nothing.
    bool hitButton(const QPoint& position) const override
    {
        return QLineF(position, rect().center()).length() <= width() / 2.0;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Disabled draws at 0.5 opacity, pressed at 0.55, otherwise fully opaque.
        painter.setOpacity(isEnabled() ? (isDown() ? 0.55 : 1) : 0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(palette().color(QPalette::WindowText), 0.10));
        painter.drawEllipse(QRectF(rect()));
        // The symbol is inset 6 px on each side, so it fills 16×16 of the 28×28 key.
        symbol(u"delete.left", secondaryText(palette())).paint(&painter, rect().adjusted(6, 6, -6, -6));
        if (hasFocus())
            drawFocusRing(painter, QRectF(rect()), width() / 2.0, palette());
    }
};

} // namespace

// The initializer list runs in the header's declaration order. m_chosenLine, m_noteLine and m_pad
// are declared before the widgets they parent, so they already exist when those children are
// built.
DialView::DialView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_field(new QLineEdit(this))
    , m_phonebook(nullptr)
    , m_matches(new Card(8, this))
    , m_matchRows(new QVBoxLayout)
    , m_noMatch(plainLabel(QStringLiteral("No one by that name in the phonebook."), this))
    , m_chosenLine(new QWidget(this))
    , m_chosenName(new OneLineLabel({}, m_chosenLine))
    , m_chosenDetail(new OneLineLabel({}, m_chosenLine))
    , m_noteLine(new QWidget(this))
    , m_warning(symbolLabel(u"exclamationmark.triangle.fill", hue(Hue::orange, palette()), 16))
    , m_note(plainLabel({}, m_noteLine))
    , m_pad(new QWidget(this))
    , m_call(CallKey::filledKey(
          QStringLiteral("Call"), QStringLiteral("phone.fill"), hue(Hue::green, palette()), true, m_pad))
    , m_delete(new DeleteKey(m_pad))
{
    // The field row.
    auto* fieldRow = new FieldRow([this]() { m_field->setFocus(Qt::MouseFocusReason); }, this);
    fieldRow->setObjectName(QStringLiteral("fieldRow"));
    fieldRow->setFixedHeight(48);
    fieldRow->setMaximumWidth(300);
    m_field->setObjectName(QStringLiteral("number"));
    m_field->setFrame(false);
    m_field->setPlaceholderText(QStringLiteral("Name, extension or number"));
    m_field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QFont fieldFont = m_field->font();
    fieldFont.setPixelSize(17);
    m_field->setFont(fieldFont);
    QPalette fieldPalette = m_field->palette();
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(fieldPalette);
    auto* fieldLayout = new QHBoxLayout(fieldRow);
    fieldLayout->setContentsMargins(16, 0, 10, 0);
    fieldLayout->setSpacing(6);
    fieldLayout->addWidget(m_field, 1);
    // phonebookButton may return null, which both this constructor and refresh() check. An entry
    // picked through the button goes to choose().
    m_phonebook = OfficeScreens::phonebookButton(
        model, [this](const kit::Phonebook::Entry& entry) { choose(entry); }, fieldRow);
    if (m_phonebook)
        fieldLayout->addWidget(m_phonebook);
    // Weight 1000 against two stretches of 1 gives the row nearly all the free width up to its 300
    // maximum; the stretches then centre it.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(fieldRow, 1000);
    centred->addStretch(1);

    // The matches.
    m_matches->setObjectName(QStringLiteral("matches"));
    m_matchRows->setContentsMargins(4, 4, 4, 4);
    m_matchRows->setSpacing(0);
    m_noMatch->setObjectName(QStringLiteral("noMatch"));
    m_noMatch->setContentsMargins(8, 8, 8, 8);
    m_noMatch->setWordWrap(true);
    setTextColor(m_noMatch, secondaryText(palette()));
    // The no-match label stays as item 0 of m_matchRows. showMatches() relies on this when it
    // removes from index 1 and expects found.size() + 1 items.
    m_matchRows->addWidget(m_noMatch);
    m_matches->setLayout(m_matchRows);

    // The chosen entry.
    m_chosenLine->setObjectName(QStringLiteral("chosen"));
    auto* person = new QLabel(m_chosenLine);
    // The icon is sized to the font's line height so it lines up with the name text.
    const int side = fontMetrics().height();
    person->setPixmap(symbol(u"person.crop.circle", secondaryText(palette())).pixmap(side, side));
    m_chosenName->setObjectName(QStringLiteral("chosenName"));
    QFont semibold = m_chosenName->font();
    semibold.setWeight(QFont::DemiBold);
    m_chosenName->setFont(semibold);
    m_chosenDetail->setObjectName(QStringLiteral("chosenDetail"));
    setTextColor(m_chosenDetail, secondaryText(palette()));
    auto* chosenLayout = new QHBoxLayout(m_chosenLine);
    chosenLayout->setContentsMargins({});
    chosenLayout->setSpacing(6);
    chosenLayout->addWidget(person);
    chosenLayout->addWidget(m_chosenName);
    chosenLayout->addWidget(m_chosenDetail, 1);

    m_note->setObjectName(QStringLiteral("note"));
    m_note->setWordWrap(true);
    m_warning->setObjectName(QStringLiteral("noteWarning"));
    QHBoxLayout* noteLine = hstack(6, m_noteLine);
    // AlignTop keeps the triangle beside the first line when the note wraps.
    noteLine->addWidget(m_warning, 0, Qt::AlignTop);
    noteLine->addWidget(m_note, 1);

    // The dial pad.
    m_pad->setObjectName(QStringLiteral("pad"));
    m_pad->setMaximumWidth(300);
    auto* grid = new QGridLayout(m_pad);
    grid->setContentsMargins(0, 2, 0, 0);
    grid->setSpacing(8);
    // The pad uses the same key table as the in-call Keypad but passes false to dialKey, where
    // Keypad passes true.
    const auto& rows = Keypad::rows();
    for (int row = 0; row < int(rows.size()); ++row) {
        for (int column = 0; column < rows[row].size(); ++column) {
            const QString key = rows[row].at(column);
            CallKey* button = CallKey::dialKey(key, false, m_pad);
            // Only the * key gets its own label font and offset.
            if (key == QLatin1String("*")) {
                QFont star = font();
                star.setPixelSize(28);
                star.setWeight(QFont::Medium);
                button->setLabelFont(star, -9);
            }
            // The key text is captured by value, so each button appends its own character.
            connect(button, &CallKey::clicked, this, [this, key]() { appendKey(key); });
            grid->addWidget(button, row, column);
        }
    }
    m_call->setObjectName(QStringLiteral("call"));
    m_delete->setObjectName(QStringLiteral("delete"));
    // Call spans columns 0 and 1 of the row below the last key row; delete sits centred in column
    // 2.
    grid->addWidget(m_call, int(rows.size()), 0, 1, 2);
    grid->addWidget(m_delete, int(rows.size()), 2, Qt::AlignCenter);
    auto* padRow = new QHBoxLayout;
    padRow->addStretch(1);
    padRow->addWidget(m_pad, 1000);
    padRow->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins({});
    column->setSpacing(10);
    column->addLayout(centred);
    column->addWidget(m_matches);
    column->addWidget(m_chosenLine);
    column->addWidget(m_noteLine);
    column->addLayout(padRow);
    // The trailing stretch keeps the content at the top when the view is taller than it.
    column->addStretch();

    // Return is the Call button's: with the focus anywhere on this screen, also in the field.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        // This context fires only while the focus is in this view or one of its children, so other
        // screens keep their own Return.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &DialView::call);
    }
    connect(m_call, &CallKey::clicked, this, &DialView::call);
    connect(m_delete, &QAbstractButton::clicked, this, &DialView::deleteLast);
    // setText() in choose(), appendKey() and deleteLast() also emits textChanged, so every edit
    // goes through numberChanged().
    connect(m_field, &QLineEdit::textChanged, this, &DialView::numberChanged);
    Phone& phone = m_model.phone();
    connect(&phone, &Phone::statusChanged, this, &DialView::refresh);
    connect(&phone, &Phone::noteChanged, this, &DialView::refresh);
    connect(&m_model.directory(), &Directory::phonebookChanged, this, &DialView::refresh);
    connect(&m_model.board(), &Board::consoleChanged, this, &DialView::refresh);
    // Puts the widgets into their first state before any signal arrives.
    refresh();
}

QString DialView::number() const
{
    return m_field->text();
}

void DialView::setNumber(const QString& number)
{
    m_field->setText(number);
}

// Checks each Unicode code point, so letters outside the basic plane are found too. For example,
// "+41 44" is a number, while "Ann" and "12a" are names.
bool DialView::isName(const QString& text)
{
    const QList<uint> points = text.toUcs4();
    return std::any_of(points.cbegin(), points.cend(), [](uint point) { return QChar::isLetter(point); });
}

QList<kit::Phonebook::Entry> DialView::matches() const
{
    // A number never searches the phonebook.
    if (!isName(number()))
        return {};
    // The console's extensions are passed to search() when there is a console; otherwise an empty
    // list is passed. With no phonebook, an empty default kit::Phonebook is searched, capped at
    // maximumMatches.
    const std::optional<kit::Console> console = m_model.board().console();
    const QList<kit::Phonebook::Entry> extensions
        = console ? Directory::entries(*console) : QList<kit::Phonebook::Entry>();
    return m_model.directory()
        .phonebook()
        .value_or(kit::Phonebook())
        .search(number(), extensions, maximumMatches);
}

bool DialView::canCall() const
{
    // All three must hold. For example, "Ann" fails as a name, "  " fails as blank, and "201"
    // passes only while the phone is ready.
    return m_model.phone().status() == Phone::Status::ready() && !isName(number()) && !isBlank(number());
}

void DialView::call()
{
    // A name never dials: with matches it chooses the first one, and without matches nothing
    // changes.
    if (isName(number())) {
        const QList<kit::Phonebook::Entry> found = matches();
        if (!found.isEmpty())
            choose(found.constFirst());
        return;
    }
    // m_chosen is dropped whenever the text differs from its number, so a name passed here belongs
    // to the number being dialled.
    m_model.phone().dial(number(), m_chosen ? m_chosen->name : QString());
    // Clearing emits textChanged, so numberChanged() drops the chosen entry when its number is not
    // empty.
    m_field->clear();
}

void DialView::choose(const kit::Phonebook::Entry& entry)
{
    // setText() runs numberChanged() and refresh() before m_chosen holds the new entry, so
    // refresh() is called again below to show it.
    m_field->setText(entry.number);
    m_chosen = entry;
    // A fresh field: nothing to undo, the cursor at the end.
    m_field->setModified(false);
    m_field->end(false);
    refresh();
    // The focus is set 50 ms later, with the field as the timer's context, so the call is skipped
    // if the field has been destroyed by then.
    QTimer::singleShot(50, m_field, [field = m_field]() { field->setFocus(Qt::OtherFocusReason); });
}

QWidget* DialView::firstControl() const
{
    return m_field;
}

void DialView::appendKey(const QString& key)
{
    // Appends at the end of the text whatever the cursor position.
    m_field->setText(number() + key);
}

void DialView::deleteLast()
{
    const QString text = number();
    if (text.isEmpty())
        return;
    // Grapheme boundaries keep a base letter and its combining marks together. For example, "e"
    // followed by a combining accent is removed in one step.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.toEnd();
    const qsizetype last = graphemes.toPreviousBoundary();
    // toPreviousBoundary() gives -1 when there is no earlier boundary, which is clamped to 0.
    m_field->setText(text.left(last < 0 ? 0 : last));
}

void DialView::numberChanged()
{
    // Choosing 201 and then typing 5 gives "2015", which differs from "201", so the entry is
    // dropped and the chosen line hides.
    if (m_chosen && m_chosen->number != number())
        m_chosen.reset();
    refresh();
}

void DialView::showMatches()
{
    const QList<kit::Phonebook::Entry> found = matches();
    // The rows are rebuilt only when the list changed or the layout no longer holds exactly the
    // no-match label plus one row per match.
    if (found == m_shownMatches && m_matchRows->count() == found.size() + 1)
        return;
    m_shownMatches = found;
    // The row the user chose may be among those that go: its choice is still being handled.
    while (m_matchRows->count() > 1) {
        QLayoutItem* item = m_matchRows->takeAt(1);
        // The row widget is handed to retire() instead of being deleted in place.
        retire(item->widget());
        delete item;
    }
    for (const kit::Phonebook::Entry& entry : found) {
        auto* row = new PhonebookRow(entry, m_matches);
        connect(row, &PhonebookRow::chosen, this, &DialView::choose);
        m_matchRows->addWidget(row);
        // A widget added to a parent that is already visible stays hidden until shown.
        row->show();
    }
    // The label shows only when the search found nothing.
    m_noMatch->setVisible(found.isEmpty());
}

// Everything is recomputed from current state, so the order in which signals arrive does not
// matter.
void DialView::refresh()
{
    const bool typingName = isName(number());
    if (m_phonebook)
        m_phonebook->setVisible(m_model.directory().phonebook().has_value());
    m_matches->setVisible(typingName);
    // Matches are searched only while a name is typed. After the text turns back into a number,
    // the old rows stay hidden in the card until the next name.
    if (typingName)
        showMatches();
    m_chosenLine->setVisible(m_chosen.has_value());
    if (m_chosen) {
        m_chosenName->setText(m_chosen->name);
        m_chosenDetail->setText(m_chosen->detail);
        // An entry with no detail shows only its name.
        m_chosenDetail->setVisible(!m_chosen->detail.isEmpty());
    }
    const std::optional<QString> note = m_model.phone().note();
    // A warning note is drawn in the normal text colour with the triangle; any other note is drawn
    // in the secondary colour without it.
    const bool warning = note && Phone::isWarning(*note);
    m_note->setText(note.value_or(QString()));
    setTextColor(m_note, warning ? palette().color(QPalette::WindowText) : secondaryText(palette()));
    m_warning->setVisible(warning);
    m_noteLine->setVisible(note.has_value());
    // The pad and the match card replace each other: a name shows the card, a number shows the
    // pad.
    m_pad->setVisible(!typingName);
    m_call->setEnabled(canCall());
    // Delete is enabled for any non-empty text, blanks included.
    m_delete->setEnabled(!number().isEmpty());
}

} // namespace corvane::ui
