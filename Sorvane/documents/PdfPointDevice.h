#pragma once

#include <QPaintDevice>

namespace sorvane {

// A paint device of 72 dots per inch that draws nothing: Qt's text layout measures in its units, so with it
// one layout unit is one point, the unit of the PDF page.
class PdfPointDevice final : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 72;
        case PdmWidth:
        case PdmHeight:
            return 14400;
        case PdmWidthMM:
        case PdmHeightMM:
            return 5080;
        case PdmNumColors:
            return 0x7FFFFFFF;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return 0;
        }
    }
};

} // namespace sorvane
