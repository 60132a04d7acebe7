// The address information page: name lookup and route trace.

#include "TraficMonitor.h"

#include <QGroupBox>
#include <QVBoxLayout>

namespace kelvora {

void TTraficMonitor::CreateAddressInfoPage()
{
    catAddressInfo = new QGroupBox(QStringLiteral("Информация об адресе"), FPageArea);
    catAddressInfo->setObjectName(QStringLiteral("catAddressInfo"));
    new QVBoxLayout(catAddressInfo);
}

} // namespace kelvora
