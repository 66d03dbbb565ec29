/*
 * Builds a window-modal dialog listing the linked extension, device name, server and version, with
 * an Unlink button guarded by a confirmation Question. setLinked stores the server and profile,
 * and refresh copies them into the labels. refresh also runs on the model's busyChanged, so Unlink
 * is disabled while the model is busy. present keeps at most one sheet per guarded pointer, and an
 * accepted confirmation closes the sheet before asking the model to unlink.
 */
#include "Corvane/ui/PreferencesView.h"

#include "Corvane/app/AppModel.h"
#include "Corvane/ui/Look.h"
#include "Corvane/ui/Question.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane::ui {

PreferencesView::PreferencesView(
    AppModel& model, const QUrl& server, const std::optional<kit::Me>& me, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_extensionLabel(plainLabel(QStringLiteral("Extension"), this))
    , m_extension(plainLabel({}, this))
    , m_nameLabel(plainLabel(QStringLiteral("Name"), this))
    , m_name(plainLabel({}, this))
    , m_host(plainLabel({}, this))
    , m_unlink(new QPushButton(QStringLiteral("Unlink this device…"), this))
{
    setWindowTitle(QStringLiteral("Preferences"));
    // WindowModal blocks only the parent's window, not the whole app.
    setWindowModality(Qt::WindowModal);

    auto* title = new QLabel(QStringLiteral("Preferences"), this);
    setTextStyle(title, TextStyle::title2, QFont::Bold);
    auto* device = new QLabel(QStringLiteral("This device"), this);
    setTextStyle(device, TextStyle::headline);

    auto* version = plainLabel(AppModel::versionString(), this);
    version->setObjectName(QStringLiteral("version"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_extension->setObjectName(QStringLiteral("extension"));
    m_name->setObjectName(QStringLiteral("name"));
    m_host->setObjectName(QStringLiteral("server"));
    // Values wrap rather than widen the dialog past its 420 px maximum.
    for (QLabel* value : {m_extension, m_name, m_host})
        value->setWordWrap(true);

    auto* rows = new QGridLayout;
    rows->setHorizontalSpacing(12);
    rows->setVerticalSpacing(4);
    const QList<std::pair<QLabel*, QLabel*>> pairs {{m_extensionLabel, m_extension}, {m_nameLabel, m_name},
        {plainLabel(QStringLiteral("Server"), this), m_host},
        {plainLabel(QStringLiteral("Version"), this), version}};
    // Each pair becomes one grid row: the label in the secondary colour in column 0, and the value
    // in column 1, which takes the spare width.
    for (int row = 0; row < pairs.size(); ++row) {
        setTextColor(pairs[row].first, secondaryText(palette()));
        rows->addWidget(pairs[row].first, row, 0, Qt::AlignLeft | Qt::AlignTop);
        rows->addWidget(pairs[row].second, row, 1, Qt::AlignLeft | Qt::AlignTop);
    }
    rows->setColumnStretch(1, 1);

    auto* note = new QLabel(
        QStringLiteral("Unlinking stops this app working with your extension until it is linked again."),
        this);
    note->setWordWrap(true);
    setTextStyle(note, TextStyle::callout);
    setTextColor(note, secondaryText(palette()));

    m_unlink->setObjectName(QStringLiteral("unlink"));
    // Only Done is the default, so Return closes the sheet instead of pressing Unlink.
    m_unlink->setAutoDefault(false);
    setTextColor(m_unlink, hue(Hue::red, palette()));

    auto* section = new QVBoxLayout;
    section->setSpacing(8);
    section->addWidget(device);
    section->addLayout(rows);
    section->addWidget(note);
    section->addWidget(m_unlink, 0, Qt::AlignLeft);

    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("done"));
    done->setDefault(true);
    auto* closing = new QHBoxLayout;
    closing->addStretch();
    closing->addWidget(done);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(title);
    column->addLayout(section);
    column->addLayout(closing);
    column->addStretch();
    setMinimumWidth(340);
    setMaximumWidth(420);

    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_unlink, &QPushButton::clicked, this, &PreferencesView::confirmUnlink);
    connect(&m_model, &AppModel::busyChanged, this, &PreferencesView::refresh);
    // Fills the labels and sets Unlink's state before the first show.
    setLinked(server, me);
}

void PreferencesView::present(QPointer<PreferencesView>& sheet, AppModel& model, const QUrl& server,
    const std::optional<kit::Me>& me, QWidget* parent)
{
    // The pointer clears itself once the dialog, deleted on close, is gone, so a closed sheet is
    // replaced by a new one.
    if (sheet) {
        sheet->raise();
        return;
    }
    sheet = new PreferencesView(model, server, me, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // open shows the dialog window-modal and returns at once.
    sheet->open();
}

void PreferencesView::setLinked(const QUrl& server, const std::optional<kit::Me>& me)
{
    m_server = server;
    m_me = me;
    refresh();
}

void PreferencesView::refresh()
{
    // Without a profile the extension and name rows are hidden and keep their old text; server and
    // version always show.
    for (QLabel* label : {m_extensionLabel, m_extension, m_nameLabel, m_name})
        label->setVisible(m_me.has_value());
    if (m_me) {
        // The number, then the display name, e.g. "204 Front desk".
        m_extension->setText(m_me->extension.number + QLatin1Char(' ') + m_me->extension.displayName);
        m_name->setText(m_me->device.label);
    }
    m_host->setText(AppModel::hostText(m_server));
    m_unlink->setEnabled(!m_model.busy());
}

Question* PreferencesView::confirmation() const
{
    return m_confirmation;
}

void PreferencesView::confirmUnlink()
{
    // One confirmation at a time: a second click while it is open does nothing.
    if (m_confirmation)
        return;
    m_confirmation = new Question(QStringLiteral("Unlink this device?"),
        QStringLiteral("It stops working with your extension until it is linked again."),
        QStringLiteral("Unlink"), true, this);
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_confirmation, &QDialog::accepted, this, [this]() {
        // The sheet goes first; the unlink runs after it.
        AppModel& model = m_model;
        accept();
        model.unlink();
    });
    m_confirmation->open();
}

} // namespace corvane::ui
