/*
 * Builds the phonebook sheet: a header with Done, a search field, and a scroll area holding a
 * RebuiltView that calls buildList. The list is rebuilt on each edit of the query and whenever the
 * directory's phonebook or the board's console changes. buildList and results both draw on the
 * phonebook (or an empty one while there is none) plus the console's extensions. Choosing goes
 * through pick, which hands the entry to the caller's callback and then calls dismiss.
 */
#include "Corvane/ui/PhonebookView.h"

#include "Corvane/ui/Look.h"
#include "Corvane/ui/PhonebookRow.h"
#include "Corvane/ui/RebuiltView.h"
#include "Corvane/ui/Stacks.h"

#include "Corvane/office/Board.h"
#include "Corvane/office/Directory.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

namespace corvane::ui {

namespace {

// The list under the search field, built afresh whenever the query or the models change.
class ListView final : public RebuiltView {
public:
    explicit ListView(std::function<QWidget*()> builder, QWidget* parent = nullptr)
        : RebuiltView(parent)
        , m_builder(std::move(builder))
    {
    }

protected:
    QWidget* build() override { return m_builder(); }

private:
    std::function<QWidget*()> m_builder;
};

// A wrapped message in the secondary colour, inset like the rows, for empty states.
QLabel* note(const QString& text, const QPalette& palette)
{
    QLabel* label = wrappedLabel(text, secondaryText(palette));
    label->setContentsMargins(8, 8, 8, 8);
    return label;
}

// True for empty text and for text made only of spaces and tabs, because all_of holds on an empty
// range. For example, "  " is blank and " a" is not.
bool isBlank(const QString& query)
{
    return std::all_of(query.cbegin(), query.cend(),
        [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

} // namespace

PhonebookView::PhonebookView(Directory& directory, Board& board,
    std::function<void(const kit::Phonebook::Entry&)> choose, QWidget* parent)
    : QWidget(parent)
    , m_directory(directory)
    , m_board(board)
    , m_choose(std::move(choose))
    , m_search(new QLineEdit)
    , m_done(new QPushButton(QStringLiteral("Done")))
    , m_list(new ListView([this]() { return buildList(); }))
{
    setMinimumSize(380, 420);
    setAutoFillBackground(true);
    // Room for the frame.
    setContentsMargins(1, 1, 1, 1);
    QVBoxLayout* layout = vstack(0, this);

    QHBoxLayout* header = hstack(8);
    header->setContentsMargins(16, 16, 16, 0);
    header->addWidget(plainLabel(QStringLiteral("Phonebook"), TextStyle::title3, {}, QFont::Bold));
    header->addStretch(1);
    m_done->setAutoDefault(false);
    header->addWidget(m_done);
    layout->addLayout(header);

    m_search->setPlaceholderText(QStringLiteral("Search by name or number"));
    m_search->setClearButtonEnabled(true);
    // A search, not a sentence: no prediction or capitals.
    m_search->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    QVBoxLayout* field = vstack(0);
    field->setContentsMargins(16, 16, 16, 16);
    field->addWidget(m_search);
    layout->addLayout(field);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 90);"));
    layout->addWidget(divider);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inset = new QWidget;
    QVBoxLayout* insetLayout = vstack(0, inset);
    insetLayout->setContentsMargins(8, 8, 8, 8);
    insetLayout->addWidget(m_list);
    insetLayout->addStretch(1);
    scroll->setWidget(inset);
    layout->addWidget(scroll, 1);

    connect(m_done, &QPushButton::clicked, this, &PhonebookView::dismiss);
    connect(m_search, &QLineEdit::textChanged, m_list, &RebuiltView::rebuild);
    // Return chooses the first result and does nothing when there are none.
    connect(m_search, &QLineEdit::returnPressed, this, [this]() {
        const QList<kit::Phonebook::Entry> found = results();
        if (!found.isEmpty())
            pick(found.first());
    });
    connect(&m_directory, &Directory::phonebookChanged, m_list, &RebuiltView::rebuild);
    connect(&m_board, &Board::consoleChanged, m_list, &RebuiltView::rebuild);
    // Fills the list once now; the connections above only cover later changes.
    m_list->rebuild();
}

PhonebookView::~PhonebookView() = default;

QList<kit::Phonebook::Entry> PhonebookView::extensions() const
{
    const std::optional<kit::Console> console = m_board.console();
    return console ? Directory::entries(*console) : QList<kit::Phonebook::Entry>();
}

QList<kit::Phonebook::Entry> PhonebookView::results() const
{
    // With no phonebook the search runs over an empty one, so only the console's extensions can
    // match.
    return m_directory.phonebook()
        .value_or(kit::Phonebook())
        .search(m_search->text(), extensions(), resultLimit);
}

void PhonebookView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Focus and the directory refresh happen on the first show of this view only; later shows
    // after a hide skip them.
    if (m_shown)
        return;
    m_shown = true;
    m_search->setFocus();
    m_directory.refresh();
}

void PhonebookView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(tertiaryText(palette()), 1));
    // The 1 px frame sits in the one-pixel contents margin. The −1 adjustment keeps the right and
    // bottom edges of a 1 px pen inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool PhonebookView::event(QEvent* event)
{
    // Return and Escape in the sheet are the sheet's, not a shortcut of the screen that opened it.
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            // Accepting the override delivers the key as an ordinary key press to the focused
            // widget, so Escape can reach keyPressEvent here.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void PhonebookView::keyPressEvent(QKeyEvent* event)
{
    // Escape anywhere in the sheet, as "Done".
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PhonebookView::pick(const kit::Phonebook::Entry& entry)
{
    // The callback runs before dismiss, which may close the sheet. With WA_DeleteOnClose set by
    // the opener, that also deletes the sheet and the row holding entry.
    m_choose(entry);
    dismiss();
}

void PhonebookView::dismiss()
{
    Q_EMIT dismissed();
    if (isWindow())
        close();
}

QWidget* PhonebookView::buildList()
{
    const QPalette& pal = palette();
    auto* content = new QWidget;
    QVBoxLayout* layout = vstack(0, content);
    const auto addRows = [this, layout](const QList<kit::Phonebook::Entry>& entries) {
        for (const kit::Phonebook::Entry& entry : entries) {
            // Rows are parented to the view so chosen can connect to pick; adding them to the
            // layout moves them into content.
            auto* row = new PhonebookRow(entry, this);
            connect(row, &PhonebookRow::chosen, this, &PhonebookView::pick);
            layout->addWidget(row);
        }
    };

    const QString query = m_search->text();
    const kit::Phonebook phonebook = m_directory.phonebook().value_or(kit::Phonebook());
    const QList<kit::Phonebook::Entry> others = extensions();
    if (!isBlank(query)) {
        const QList<kit::Phonebook::Entry> found = phonebook.search(query, others, resultLimit);
        // In search mode a miss shows the note and no rows, and the search returns at most
        // resultLimit entries.
        if (found.isEmpty())
            layout->addWidget(note(QStringLiteral("Nothing matches “") + query + QStringLiteral("”."), pal));
        addRows(found);
        return content;
    }
    // Only when all three sources are empty does the sheet show one note in place of the section
    // headings.
    if (phonebook.contacts.isEmpty() && phonebook.staff.isEmpty() && others.isEmpty()) {
        layout->addWidget(
            note(QStringLiteral("The phonebook is empty. An administrator or the office manager adds "
                                "numbers on the Phonebook page of the website."),
                pal));
        return content;
    }

    const auto section
        = [this, layout, &pal, &addRows](const QString& title, const QList<kit::Phonebook::Entry>& entries,
              const std::optional<QString>& emptyText) {
              // A section with no entries and no empty text is left out entirely; one with empty
              // text keeps its heading and shows the note.
              if (entries.isEmpty() && !emptyText)
                  return;
              QLabel* heading = plainLabel(title, TextStyle::caption, secondaryText(pal), QFont::DemiBold);
              QFont font = heading->font();
              font.setCapitalization(QFont::AllUppercase);
              heading->setFont(font);
              heading->setContentsMargins(8, 10, 8, 2);
              layout->addWidget(heading);
              if (entries.isEmpty())
                  layout->addWidget(note(*emptyText, pal));
              addRows(entries);
          };
    // Numbers always appears, with a note when it is empty; the staff and extension sections
    // appear only when they hold entries.
    section(QStringLiteral("Numbers"), phonebook.contactEntries(),
        QStringLiteral("No numbers yet. They are added on the Phonebook page of the website."));
    section(QStringLiteral("Staff mobile numbers"), phonebook.staffEntries(), std::nullopt);
    section(QStringLiteral("Extensions"), others, std::nullopt);
    return content;
}

} // namespace corvane::ui
