#pragma once

#include <QString>

namespace halyard {

// The time text of a log line: local time as "yyyy-MM-dd HH:mm:ss.SSS". Safe from any thread.
class Timestamp {
public:
    QString now() const;
};

} // namespace halyard
