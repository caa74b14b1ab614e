#pragma once
// The rows of the demo machine's manifest (samples/MANIFEST.tsv): what each category must find
// there and what it must leave alone.

#include <QString>

#include <vector>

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

} // namespace cvn::test
