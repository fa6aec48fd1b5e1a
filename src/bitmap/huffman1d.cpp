/*
 * Decodes a one-dimensional Huffman stream of black and white runs, one row per call. readRow()
 * asks readCode() for run lengths, which takes single bits from nextBit() and looks them up in the
 * table of the current colour. Rows are read in stream order from one shared bit position, so a
 * row must be decoded in full even when little of it is shown. End-of-line codes are optional:
 * once one has been seen, they serve to find the next row after a run that is too long. After an
 * error or the end of the data, further calls return false.
 */
#include "huffman1d.h"

#include "chunkedinput.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace {

// One entry of the code lists: a run length in pixels and its code, written as text with the first
// bit read on the left.
struct Code
{
    int run;
    const char *bits;
};

// Codes below 64 end a run; the others add a multiple of 64 to it and need a terminating code
// after them. White 200 is 192 then 8: 010111 10011.
const std::initializer_list<Code> whiteCodes = {
    // terminating codes
    { 0, "00110101" }, { 1, "000111" }, { 2, "0111" }, { 3, "1000" },
    { 4, "1011" }, { 5, "1100" }, { 6, "1110" }, { 7, "1111" },
    { 8, "10011" }, { 9, "10100" }, { 10, "00111" }, { 11, "01000" },
    { 12, "001000" }, { 13, "000011" }, { 14, "110100" }, { 15, "110101" },
    { 16, "101010" }, { 17, "101011" }, { 18, "0100111" }, { 19, "0001100" },
    { 20, "0001000" }, { 21, "0010111" }, { 22, "0000011" }, { 23, "0000100" },
    { 24, "0101000" }, { 25, "0101011" }, { 26, "0010011" }, { 27, "0100100" },
    { 28, "0011000" }, { 29, "00000010" }, { 30, "00000011" }, { 31, "00011010" },
    { 32, "00011011" }, { 33, "00010010" }, { 34, "00010011" }, { 35, "00010100" },
    { 36, "00010101" }, { 37, "00010110" }, { 38, "00010111" }, { 39, "00101000" },
    { 40, "00101001" }, { 41, "00101010" }, { 42, "00101011" }, { 43, "00101100" },
    { 44, "00101101" }, { 45, "00000100" }, { 46, "00000101" }, { 47, "00001010" },
    { 48, "00001011" }, { 49, "01010010" }, { 50, "01010011" }, { 51, "01010100" },
    { 52, "01010101" }, { 53, "00100100" }, { 54, "00100101" }, { 55, "01011000" },
    { 56, "01011001" }, { 57, "01011010" }, { 58, "01011011" }, { 59, "01001010" },
    { 60, "01001011" }, { 61, "00110010" }, { 62, "00110011" }, { 63, "00110100" },
    // make-up codes
    { 64, "11011" }, { 128, "10010" }, { 192, "010111" }, { 256, "0110111" },
    { 320, "00110110" }, { 384, "00110111" }, { 448, "01100100" }, { 512, "01100101" },
    { 576, "01101000" }, { 640, "01100111" }, { 704, "011001100" }, { 768, "011001101" },
    { 832, "011010010" }, { 896, "011010011" }, { 960, "011010100" }, { 1024, "011010101" },
    { 1088, "011010110" }, { 1152, "011010111" }, { 1216, "011011000" }, { 1280, "011011001" },
    { 1344, "011011010" }, { 1408, "011011011" }, { 1472, "010011000" }, { 1536, "010011001" },
    { 1600, "010011010" }, { 1664, "011000" }, { 1728, "010011011" },
};

const std::initializer_list<Code> blackCodes = {
    // terminating codes
    { 0, "0000110111" }, { 1, "010" }, { 2, "11" }, { 3, "10" },
    { 4, "011" }, { 5, "0011" }, { 6, "0010" }, { 7, "00011" },
    { 8, "000101" }, { 9, "000100" }, { 10, "0000100" }, { 11, "0000101" },
    { 12, "0000111" }, { 13, "00000100" }, { 14, "00000111" }, { 15, "000011000" },
    { 16, "0000010111" }, { 17, "0000011000" }, { 18, "0000001000" }, { 19, "00001100111" },
    { 20, "00001101000" }, { 21, "00001101100" }, { 22, "00000110111" }, { 23, "00000101000" },
    { 24, "00000010111" }, { 25, "00000011000" }, { 26, "000011001010" }, { 27, "000011001011" },
    { 28, "000011001100" }, { 29, "000011001101" }, { 30, "000001101000" }, { 31, "000001101001" },
    { 32, "000001101010" }, { 33, "000001101011" }, { 34, "000011010010" }, { 35, "000011010011" },
    { 36, "000011010100" }, { 37, "000011010101" }, { 38, "000011010110" }, { 39, "000011010111" },
    { 40, "000001101100" }, { 41, "000001101101" }, { 42, "000011011010" }, { 43, "000011011011" },
    { 44, "000001010100" }, { 45, "000001010101" }, { 46, "000001010110" }, { 47, "000001010111" },
    { 48, "000001100100" }, { 49, "000001100101" }, { 50, "000001010010" }, { 51, "000001010011" },
    { 52, "000000100100" }, { 53, "000000110111" }, { 54, "000000111000" }, { 55, "000000100111" },
    { 56, "000000101000" }, { 57, "000001011000" }, { 58, "000001011001" }, { 59, "000000101011" },
    { 60, "000000101100" }, { 61, "000001011010" }, { 62, "000001100110" }, { 63, "000001100111" },
    // make-up codes
    { 64, "0000001111" }, { 128, "000011001000" }, { 192, "000011001001" },
    { 256, "000001011011" }, { 320, "000000110011" }, { 384, "000000110100" },
    { 448, "000000110101" }, { 512, "0000001101100" }, { 576, "0000001101101" },
    { 640, "0000001001010" }, { 704, "0000001001011" }, { 768, "0000001001100" },
    { 832, "0000001001101" }, { 896, "0000001110010" }, { 960, "0000001110011" },
    { 1024, "0000001110100" }, { 1088, "0000001110101" }, { 1152, "0000001110110" },
    { 1216, "0000001110111" }, { 1280, "0000001010010" }, { 1344, "0000001010011" },
    { 1408, "0000001010100" }, { 1472, "0000001010101" }, { 1536, "0000001011010" },
    { 1600, "0000001011011" }, { 1664, "0000001100100" }, { 1728, "0000001100101" },
};

// Make-up codes for long runs of either colour.
const std::initializer_list<Code> extendedMakeUpCodes = {
    { 1792, "00000001000" }, { 1856, "00000001100" }, { 1920, "00000001101" },
    { 1984, "000000010010" }, { 2048, "000000010011" }, { 2112, "000000010100" },
    { 2176, "000000010101" }, { 2240, "000000010110" }, { 2304, "000000010111" },
    { 2368, "000000011100" }, { 2432, "000000011101" }, { 2496, "000000011110" },
    { 2560, "000000011111" },
};

// Bounds the search in readCode() and sizes CodeTable. A longer code in the lists would give a key
// past the table's end.
constexpr int longestCode = 13;
// No run code starts with this many zeros: they begin an end-of-line code,
// 000000000001, or the fill zeros before one.
constexpr int endOfLineZeros = 11;
// Runs from this length on are make-up codes, after which the colour stays the same.
constexpr int firstMakeUpRun = 64;

// The run lengths of one colour's codes, looked up by a code's bits behind a
// leading 1 bit, so that codes of different lengths do not collide.
class CodeTable
{
public:
    CodeTable(std::initializer_list<Code> colourCodes)
    {
        // -1 marks keys that no code has, since 0 is a real run length.
        m_runs.fill(-1);
        for (const auto &codes : { colourCodes, extendedMakeUpCodes }) {
            for (const Code &code : codes) {
                // The leading 1 keeps the length in the key: 0111 becomes binary 10111, or 23, and
                // 00111 becomes 100111, or 39.
                quint32 key = 1;
                for (const char *bit = code.bits; *bit; ++bit)
                    key = key << 1 | quint32(*bit == '1');
                m_runs[key] = qint16(code.run);
            }
        }
    }

    // The run of the code of `length` bits `bits`, or -1 if there is none.
    int run(quint32 bits, int length) const
    {
        // `bits` must fit in `length` bits, and `length` must not exceed longestCode, for the
        // index to stay in the table.
        return m_runs[1u << length | bits];
    }

private:
    // The longest keys have 14 bits, the leading 1 and 13 of code, hence 16384 entries.
    std::array<qint16, 2u << longestCode> m_runs;
};

} // namespace

Huffman1DDecoder::Huffman1DDecoder(ChunkedInput &input) :
    Huffman1DDecoder(input, State())
{
}

// Resumes in the middle of a byte if need be: the input must stand just after the byte held in
// `state`.
Huffman1DDecoder::Huffman1DDecoder(ChunkedInput &input, const State &state) :
    m_input(input),
    m_byte(state.byte),
    m_bitsLeft(state.bitsLeft),
    m_streamHasEndOfLines(state.streamHasEndOfLines)
{
}

bool Huffman1DDecoder::readRow(qint64 width, quint8 *visible, int visibleWidth)
{
    const qint64 shown = std::clamp<qint64>(visibleWidth, 0, width);
    // Clips each run to the visible part: with 10 pixels shown, a run from 8 to 20 fills 8 and 9,
    // and one from 20 to 30 fills nothing. Pixels that no run reaches keep their old value.
    return readRow(width, [visible, shown](qint64 begin, qint64 end, quint8 index) {
        std::fill(visible + std::min(begin, shown), visible + std::min(end, shown), index);
    });
}

bool Huffman1DDecoder::readRow(qint64 width, const std::function<void(qint64 begin, qint64 end, quint8 index)> &run)
{
    if (m_ended || width <= 0) {
        m_ended = true;
        return false;
    }
    qint64 position = 0;
    // Each row starts with white, index 0; a row that starts black opens with a white run of 0.
    quint8 colour = 0;
    bool started = false;
    bool cut = false;
    for (;;) {
        const int length = readCode(colour);
        if (length == EndOfLine) {
            m_streamHasEndOfLines = true;
            // An end-of-line code before the first run belongs to the row before, or opens the
            // stream, and is skipped. After a run it ends the row, even a short one, whose
            // remaining pixels are not reported.
            if (started)
                return true;
            continue;
        }
        // Catches the end of the stream and invalid codes, so those marks must be negative. Runs
        // already reported for this row stand.
        if (length < 0) {
            m_ended = true;
            return false;
        }
        started = true;
        // At width 100, a run of 20 from 90 is clipped to end at 100 and noted as cut.
        cut = cut || position + length > width;
        const qint64 end = std::min(position + length, width);
        if (end > position)
            run(position, end, colour);
        position = end;
        // Only a terminating code can end the row or change the colour. A row of 64 white pixels
        // is thus 64 then 0, and the 0 must be read here or the next row would start with it.
        if (length < firstMakeUpRun) {
            if (position == width)
                break;
            colour ^= 1;
        }
    }
    // A cut run suggests that the codes and the rows are out of step, so reading resumes after the
    // next end-of-line code. In a stream without them, the search would use up all the remaining
    // rows.
    if (cut && m_streamHasEndOfLines)
        skipPastEndOfLine();
    return true;
}

int Huffman1DDecoder::nextBit()
{
    if (m_bitsLeft == 0) {
        m_byte = m_input.next();
        if (m_byte < 0)
            return -1;
        m_bitsLeft = 8;
    }
    // Bits come from the most significant down: with 8 left, the shift is 7.
    --m_bitsLeft;
    return (m_byte >> m_bitsLeft) & 1;
}

// The run length of the next code in `colour`'s table, or a Mark.
int Huffman1DDecoder::readCode(int colour)
{
    static const CodeTable white(whiteCodes);
    static const CodeTable black(blackCodes);
    const CodeTable &table = colour == 0 ? white : black;

    quint32 bits = 0;
    for (int length = 1; length <= longestCode; ++length) {
        const int bit = nextBit();
        if (bit < 0)
            return EndOfStream;
        bits = bits << 1 | quint32(bit);
        // Eleven zeros can only lead to an end-of-line code; any number of further zeros is fill,
        // up to the 1 that closes it.
        if (bits == 0 && length == endOfLineZeros) {
            int next = nextBit();
            while (next == 0)
                next = nextBit();
            return next < 0 ? EndOfStream : EndOfLine;
        }
        // No code is the beginning of another in the same table, so the first match is the right
        // one.
        const int run = table.run(bits, length);
        if (run >= 0)
            return run;
    }
    return InvalidCode;
}

// Drops everything up to a 1 that follows at least eleven zeros, wherever it falls in a byte. If
// the data ends first, it just returns, and the next readRow() meets the end itself.
void Huffman1DDecoder::skipPastEndOfLine()
{
    int zeros = 0;
    for (int bit = nextBit(); bit >= 0; bit = nextBit()) {
        if (bit == 1 && zeros >= endOfLineZeros)
            return;
        zeros = bit == 0 ? zeros + 1 : 0;
    }
}
