/*
 * Builds a large Wine system hive in memory and writes it into a machine folder with two user
 * hives that hold only their headers. MakeBigHiveText lays keys out as a cube of vendor, product
 * and item indices and formats each line through a printf-style helper. WriteBigMachine creates
 * the folder and writes the three files, stopping at the first one that fails.
 */
#include "support/uBigMachine.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <cstdio>

namespace cvn::test {

namespace {

void Append(QByteArray& out, const char* fmt, auto... args)
{
    char buf[512];
    const int n = std::snprintf(buf, sizeof(buf), fmt, args...);
    out.append(buf, n);
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

QByteArray MakeBigHiveText(int keys)
{
    // Three levels of about the same width: vendors, products, items.
    const int width = std::max(1, int(std::ceil(std::cbrt(double(keys)))));
    // About 170 bytes per key are reserved up front, so the many small appends rarely reallocate.
    QByteArray out;
    out.reserve(qsizetype(keys) * 170);
    out.append("WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n");
    int made = 0;
    const unsigned base = 1700000000u;
    // Each loop also stops once made reaches keys, so the last vendor or product may be partial:
    // for keys=10, width is 3, and the tenth key is Vendor0001\Product0000\Item00000.
    for (int v = 0; v < width && made < keys; ++v) {
        for (int p = 0; p < width && made < keys; ++p) {
            for (int i = 0; i < width && made < keys; ++i, ++made) {
                // Timestamps depend only on made and repeat every 100000 keys, so the text depends
                // only on the arguments.
                const unsigned secs = base + unsigned(made % 100000);
                const unsigned long long ft = (unsigned long long)secs * 10000000ull + 116444736000000000ull;
                Append(out, "\n[Software\\\\Vendor%04d\\\\Product%04d\\\\Item%05d] %u\n#time=%llx\n", v, p, i, secs,
                       ft);
                Append(out, "\"DisplayName\"=\"Item %d of product %d by vendor %d\"\n", i, p, v);
                Append(out, "\"Path\"=\"C:\\\\Program Files\\\\Vendor%04d\\\\item%05d.dll\"\n", v, i);
                Append(out, "\"Size\"=dword:%08x\n", unsigned(made) * 2654435761u);
                if (made % 10 == 0) {
                    out.append("\"Blob\"=hex:");
                    // count tracks the column. "Blob"=hex: is 11 characters wide, each byte adds
                    // two digits and each comma one. Past column 76 the line continues after a
                    // backslash, with a two-space indent that resets count to 2.
                    int count = 11;
                    for (int b = 0; b < 40; ++b) {
                        Append(out, "%02x", (made + b * 7) & 0xff);
                        count += 2;
                        if (b < 39) {
                            out.append(',');
                            if (++count > 76) {
                                out.append("\\\n  ");
                                count = 2;
                            }
                        }
                    }
                    out.append('\n');
                }
            }
        }
    }
    return out;
}

bool WriteBigMachine(const QString& folder, int keys)
{
    // mkpath also succeeds when the folder already exists, so an existing folder's hives are
    // simply overwritten.
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray user = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
                            "\n#arch=win64\n";
    const QByteArray userdef = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\.Default\n"
                               "\n#arch=win64\n";
    return Write(folder + QStringLiteral("/system.reg"), MakeBigHiveText(keys)) &&
           Write(folder + QStringLiteral("/user.reg"), user) && Write(folder + QStringLiteral("/userdef.reg"), userdef);
}

} // namespace cvn::test
