#pragma once

#include "conversion/MediaOptions.h"
#include "conversion/OutputFormat.h"
#include "conversion/PDFWordMode.h"

#include <QString>

#include <cstdint>

namespace sorvane {

class ConverterModel;

// Asks the model for a new estimate when an option it depends on differs from the value seen at the
// previous look: format, quality, resolution, pages, Word mode, text recognition, password and the media
// options as a whole. The model announces every assignment, also of an unchanged value, so the observer
// compares for itself; it counts a change whoever made it, the user or the model, and the values present
// when it is made are its starting point. The output folder is not watched: outputs prepared for one folder
// serve another.
class EstimateObserver {
public:
    explicit EstimateObserver(ConverterModel& model);

    // Compares the model's options with the last look and asks for one estimate per value that differs.
    // Called after the window has shown the model's state, never from inside a setter of the model.
    void look();

    // How many estimates it has asked for so far.
    std::int64_t requestCount() const;

private:
    struct Options {
        OutputFormat format;
        double quality;
        double dpi;
        QString pages;
        PDFWordMode wordMode;
        bool recognizeText;
        QString password;
        MediaOptions mediaOptions;
    };
    static Options optionsOf(const ConverterModel& model);

    ConverterModel& m_model;
    Options m_seen;
    std::int64_t m_requests = 0;
};

} // namespace sorvane
