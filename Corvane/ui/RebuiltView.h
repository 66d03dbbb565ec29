#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace corvane::ui {

// A view whose whole content is built afresh from its models each time they change, so that it never
// shows anything stale. A subclass builds its content in build() and calls rebuild() when a model
// changes (and once at the end of its constructor); a change of palette or locale rebuilds it too.
// Once shown, a view that leaves the screen waits until it comes back to rebuild: nothing is built
// for a hidden view, nor while its window goes.
class RebuiltView : public QWidget {
    Q_OBJECT
public:
    explicit RebuiltView(QWidget* parent = nullptr);

    // Replaces the content with a fresh build. The old content leaves the screen at once and is deleted
    // when control returns to the event loop, so a button may rebuild the view it sits in.
    void rebuild();

protected:
    virtual QWidget* build() = 0;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_content;
    bool m_built = false;
    // Hidden after having been shown; `m_owed` when a rebuild waits for it to come back.
    bool m_away = false;
    bool m_owed = false;
};

} // namespace corvane::ui
