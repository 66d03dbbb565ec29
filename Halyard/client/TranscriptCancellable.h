#pragma once

#include <functional>

namespace halyard {

// Ends one subscription to a transcript publisher: when cancelled, and when its last holder lets it
// go. Ending a subscription a second time finds nothing to end.
class TranscriptCancellable {
public:
    explicit TranscriptCancellable(std::function<void()> cancelClosure)
        : m_cancelClosure(std::move(cancelClosure))
    {
    }
    ~TranscriptCancellable() { cancel(); }
    TranscriptCancellable(const TranscriptCancellable&) = delete;
    TranscriptCancellable& operator=(const TranscriptCancellable&) = delete;

    void cancel()
    {
        if (m_cancelClosure)
            m_cancelClosure();
    }

private:
    const std::function<void()> m_cancelClosure;
};

} // namespace halyard
