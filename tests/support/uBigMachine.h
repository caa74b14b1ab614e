#pragma once
// Big machines for benchmarks: hive text of many keys in Wine's own form, made in memory.

#include <QByteArray>
#include <QString>

namespace cvn::test {

/// system.reg text with about `keys` keys below Software (vendors, products, items), each item with a
/// string and a number and every tenth with wrapped binary data, sorted and formatted as Wine writes.
/// The same arguments give the same text.
QByteArray MakeBigHiveText(int keys);

/// Writes a machine folder whose system.reg is MakeBigHiveText(keys) and whose other hives are empty.
/// Returns false when a file cannot be written.
bool WriteBigMachine(const QString& folder, int keys);

} // namespace cvn::test
