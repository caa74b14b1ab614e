#pragma once
// The rows of the demo machine's manifest (samples/MANIFEST.tsv): what each category must find
// there and what it must leave alone.

#include <QString>

#include <vector>

namespace cvn {
class TListRegEntries;
}

namespace cvn::test {

struct TManifestRow
{
    QString kind; ///< "broken" or "valid"
    QString category;
    QString key;
    QString value; ///< "@" for the default value, empty for the key itself
};

/// The manifest beside the demo machine; empty when it cannot be read.
std::vector<TManifestRow> ReadDemoManifest();

/// A manifest row ("ROOT\\path<TAB>value") as a walk from `Starts` names it: the part of the path
/// that a start key covers is written as the start key was added (lower case), the rest as it
/// stands. The deepest start key of the same root that covers the path counts.
QString AsWalkedFrom(const TListRegEntries& Starts, const QString& Row);

} // namespace cvn::test
