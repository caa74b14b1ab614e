#pragma once
// The guard of a search fix against deleting whole parts of the registry: which key trees a
// match in a key path may never delete (a root key and the keys right below it), and how many
// keys and values a key tree holds, for the question asked before it goes.

#include "platform/uWinReg.h"

#include <QString>

#include <cstdint>

namespace cvn {

/// True for a key whose tree a search fix never deletes: a root key or a key right below one
/// (below HKEY_USERS, a user's hive and the keys right below it, as HKEY_CURRENT_USER\Software).
bool IsProtectedKeyTree(HKEY Root, const QString& KeyPath);

/// Adds the keys (the key itself included) and values of the tree at KeyPath; nothing when the
/// key cannot be opened.
void CountKeyTree(HKEY Root, const QString& KeyPath, std::int64_t& Keys, std::int64_t& Values);

} // namespace cvn
