#pragma once

#include "waveform.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Waveforms made by the program: the standard shapes and formulas, one block of whole periods
// that loops without a seam.
namespace generator {

enum class Shape
{
    Sine,
    Square,
    Triangle,
    SawUp,
    SawDown,
    Pulse,
    Dc,
    Noise,
    Gauss,
    Formula,
};

// The parameters only some shapes read; samples, periods, bits, amplitude, offset and phase
// every shape reads. Their names are those of gen's options and of the fields of Params.
enum class ShapeParam
{
    Duty,
    Seed,
    Formula,
};

// How a block of a shape can come out as one level, which shows no shape and plays no
// frequency (see unshownShape()).
enum class Flatness
{
    // One level is the shape itself.
    Never,
    // Taken as it comes, once it has two samples.
    Unchecked,
    // Needs 3 samples a period, or 2 at a phase where they differ.
    Curve,
    // Needs samples on both its levels. A saw's samples differ at any phase once there are
    // two a period, which every block has.
    Steps,
};

struct ShapeRow
{
    Shape shape;
    // Its command-line name, also the panel's.
    QString name;
    // What it reads beyond the parameters every shape reads.
    QList<ShapeParam> params = {};
    // Its duty where it reads one and none is given.
    double duty = 0.5;
    Flatness flatness = Flatness::Steps;

    bool reads(ShapeParam param) const { return params.contains(param); }
};

// Every shape, in the order of Shape: the command line, the panel and the generator's checks
// read which parameters a shape takes and their defaults from here.
const QList<ShapeRow> &shapeTable();
const ShapeRow &shapeRow(Shape shape);

// The shapes by their command-line names ("sine", "saw-up", ...), in the order of Shape.
const QStringList &shapeNames();
QString shapeName(Shape shape);
// False for a name that is no shape.
bool shapeFromName(const QString &name, Shape *shape);

// A generated block is one the instrument can hold.
using waveform::kMaxSamples;

struct Params
{
    Shape shape = Shape::Sine;
    int samples = 1000;
    // Whole periods in the block, so that its last sample runs into its first.
    int periods = 1;
    // 9 (codes 0-511), 12 (0-4095) or 16 (0-65535). The control-byte adjustment of the sample
    // block moves a byte of 3, 4 or 10 by one: in 0-511 a code by one at most, in the high
    // byte of a larger code by 256.
    int bits = 9;
    // Amplitude is peak to peak, offset the centre level; both in codes, or as a fraction of
    // full scale when inCodes is false (amplitude 1, offset 0.5: the whole range).
    bool inCodes = false;
    double amplitude = 1.0;
    double offset = 0.5;
    // Square: the fraction of a period at the top; pulse: its width as a fraction of a period.
    double duty = 0.5;
    // Degrees; shifts every shape, the formula's t too.
    double phase = 0.0;
    quint32 seed = 1;
    QString formula;
};

// What a shape starts from before any parameter is given: its own duty, and the whole range
// at these bits, in codes or as fractions of full scale.
Params defaultParams(Shape shape, int bits, bool inCodes);

// The ranges by their bits, the default first.
const QList<int> &bitChoices();
// The largest code at these bits.
int fullScale(int bits);
// The pulse's own width when none is given.
constexpr double kPulseWidth = 0.1;

struct Block
{
    QList<int> samples;
    // Values beyond 0..full scale, set to the nearest end.
    int clipped = 0;
};

// Throws HandlerError naming the parameter for one out of range, and for a formula that does
// not parse or gives NaN or infinity, the place and the reason.
void checkParams(const Params &params);
Block generate(const Params &params);

// Why the block's samples cannot show its shape, or an empty text: every shape but dc needs two
// samples or more, and a periodic shape's samples must not all lie on one level (a sine or a
// triangle needs 3 samples a period, or 2 at a phase where they differ; a square or a pulse
// needs samples on both its levels). Noise and formulas are taken as they come.
QString unshownShape(const Params &params);

// The formula alone, -1..1 spanning the range, at one sample; for tests and the error texts.
// Throws HandlerError as generate() does.
QList<double> formulaValues(const QString &formula, int samples, int periods, double phase);

// One integer per line, each line ended by CR LF, as the program's other waveform files.
QByteArray waveformText(const QList<int> &samples);

// At least two samples a period: a block never plays above half its clock rate.
constexpr int kMinSamplesPerPeriod = 2;

} // namespace generator
