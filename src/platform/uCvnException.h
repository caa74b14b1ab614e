#pragma once
// ECvnException: the one exception family of the program, for what should never happen.

#include <QString>

#include <stdexcept>

namespace cvn {

/// The one exception family of the program. Unexpected conditions only; expected failures are
/// results. The message is kept as UTF-16 text as well, so nothing is lost for the bug report.
class ECvnException : public std::runtime_error
{
public:
    explicit ECvnException(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& Message() const noexcept { return m_message; }

private:
    QString m_message;
};

/// The text of the exception being handled; call it only inside a catch block.
inline QString CurrentExceptionText()
{
    try {
        throw;
    } catch (const ECvnException& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

} // namespace cvn
