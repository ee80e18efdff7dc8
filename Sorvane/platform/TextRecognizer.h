#pragma once

#include <QRectF>
#include <QString>

#include <vector>

class QImage;

namespace sorvane::TextRecognizer {

// Text recognition over a picture of a page, the way the PDF road reads scanned pages: English, the LSTM
// engine, automatic page segmentation, the picture's own resolution, one result per recognised line.
//
// Every call builds its own recognition engine (loading the English model, a few tenths of a second) and lets
// go of it before returning, so calls on different threads never share an engine; the only state outside a
// call is the fixed location of the language data. Tesseract may spread one recognition over a few threads
// of its own (OpenMP); OMP_THREAD_LIMIT in the environment bounds them for the whole process. The call is
// synchronous and looks for cancellation of the task running on its thread while it recognises words.

// One recognised line of text: its single best reading with the recogniser's confidence in it, and where it
// stands on the picture.
struct Line {
    // The line's text, without a line end. Lines the recogniser read as nothing but white space are never
    // reported, so every line has text.
    QString string;
    // How sure the recogniser is of the text, from 0 (not at all) to 1.
    float confidence = 0;
    // The line's bounding box as a fraction of the picture's width and height, with the origin at the
    // picture's BOTTOM left: y is the bottom edge, y + height the top edge, so a higher line has a larger y.
    QRectF boundingBox;
};

struct Options {
    // The resolution the picture was rendered at, in pixels per inch; it tells the recogniser how large the
    // letters are. Must be finite and positive.
    double dpi = 200;
    // The folder holding eng.traineddata; empty means where the system installs its English data.
    QString languageDataFolder = {};
};

// Where the system's English recognition data is installed.
QString systemLanguageDataFolder();

// Recognises the text of the picture and returns its lines in the order the recogniser found them (blocks,
// then lines within a block), not sorted in any other way. Any picture format is accepted; transparent parts
// are read as if they lay on white. A picture without text gives no lines.
//
// Throws ConversionError "Text recognition is not available on this computer. Install the English
// text-recognition data and try again." when the language data is missing or unusable;
// CancellationError when the running task is cancelled before or during recognition; std::invalid_argument
// for an empty picture or a DPI that is not finite and positive (a caller's bug).
std::vector<Line> recognizeLines(const QImage& picture, const Options& options);

} // namespace sorvane::TextRecognizer
