#pragma once

#include <QByteArray>
#include <QString>

struct stat;

namespace VarneloRecovery::FileAttributes {

// Gives a file written anew what the file it stands in for had: its owner and group as far
// as the system lets this user set them, its permissions (without set-user and set-group,
// which a change of owner clears), and its extended attributes, the access list among them.
// Returns what could not be kept, in words for the user, or nothing.
QString keep(int descriptor, const QByteArray& from, const struct stat& old);

} // namespace VarneloRecovery::FileAttributes
