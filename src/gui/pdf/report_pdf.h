#pragma once
// Room pdf: the service report drawn on A4 pages with QPdfWriter, for the window and for the
// rk50-report program behind rk50-cli. QtGui only: the Windows build of Qt has no print support.
#include "report/service_report.h"

#include <QByteArray>
#include <QString>

class QPicture;

namespace rk50 {

// A vector picture shown after the header under its title, scaled to the page's width.
struct ReportPicture {
    const QPicture* picture = nullptr;
    QString title;
};

// The whole PDF: numbered pages ("Strana N z M"), tables broken across pages with their header
// repeated, the places to sign at the end. Empty when drawing failed.
QByteArray ReportPdf(const ServiceReport& report, const ReportPicture& picture = {});

} // namespace rk50
