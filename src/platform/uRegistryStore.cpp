#include "platform/uRegistryStore.h"

namespace cvn {

TRegistryStore::TRegistryStore(const QString& machineFolder) : m_folder(machineFolder) {}

TRegistryStore::~TRegistryStore() = default;

bool TRegistryStore::Flush(QString* /*error*/)
{
    return true;
}

} // namespace cvn
