#ifndef HUFFMAN1D_H
#define HUFFMAN1D_H

#include <QtGlobal>

#include <functional>

class ChunkedInput;

// Decodes rows of a bitmap stored in the one-dimensional code of ITU-T T.4,
// 1 bit a pixel, bits read most significant first.
//
// A row is a white run (possibly empty), then black and white runs in turn,
// each run being make-up codes followed by one terminating code. The row ends
// on the terminating code that brings it to `width` pixels or more.
//
// End-of-line codes (with the fill zeros that may precede them) before a row
// are skipped. One met inside a row ends that row early: its remaining pixels
// are left untouched and the next row starts after it.
//
// A row whose runs add up to more than `width` is cut at `width`. If the
// stream has had end-of-line codes so far, the rest of that row, up to the
// next end-of-line code, is skipped; otherwise the next row starts right
// after the code that completed the row.
class Huffman1DDecoder
{
public:
    // Where the decoder stands between two rows, besides the input's position.
    struct State
    {
        int byte = 0;
        int bitsLeft = 0;
        bool streamHasEndOfLines = false;
    };

    explicit Huffman1DDecoder(ChunkedInput &input);
    // Goes on from where another decoder stood, the input at the next byte.
    Huffman1DDecoder(ChunkedInput &input, const State &state);

    State state() const { return {m_byte, m_bitsLeft, m_streamHasEndOfLines}; }

    // Decodes the next stored row of `width` pixels, giving `run` each of its
    // runs: the pixels from `begin` up to `end` (exclusive) and their index
    // (0 white, 1 black). False when the stream ends or holds no valid code
    // before the row is complete, or when `width` is not positive: the runs
    // of that row that were decoded are given, and every later call returns
    // false too.
    bool readRow(qint64 width, const std::function<void(qint64 begin, qint64 end, quint8 index)> &run);
    // The same, writing the first `visibleWidth` pixels' indices into
    // `visible`, one byte a pixel; the pixels of a row cut short are left
    // untouched.
    bool readRow(qint64 width, quint8 *visible, int visibleWidth);

private:
    // What readCode() returns besides run lengths.
    enum Mark { EndOfLine = -1, InvalidCode = -2, EndOfStream = -3 };

    int nextBit();
    int readCode(int colour);
    void skipPastEndOfLine();

    ChunkedInput &m_input;
    int m_byte = 0;
    int m_bitsLeft = 0;
    bool m_streamHasEndOfLines = false;
    bool m_ended = false;
};

#endif // HUFFMAN1D_H
