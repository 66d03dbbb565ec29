#pragma once

#include <QStringView>

namespace halyard {

// Whether `line` ("candidate:…", without "a=") is a candidate the ICE agent can use: foundation,
// component, transport (UDP or TCP), priority, address, port and "typ" with one of the four types,
// then name and value pairs; each number in its range, each address an IP address or a host name.
bool isUsableIceCandidateLine(QStringView line);

} // namespace halyard
