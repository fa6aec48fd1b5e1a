#ifndef HEADERTERMS_H
#define HEADERTERMS_H

#include "headerreport.h"

#include <QString>
#include <QtGlobal>

// The terms a header report is written in: the forms of the information
// header, the codings the compression field stands for in each and the
// depths each allows, with their French names; the bits a mask sets; masks
// and offsets in hexadecimal.
namespace HeaderTerms {

constexpr int fileHeaderSize = 14;
// Where the masks stand, in the information header or right after it.
constexpr int masksOffset = 54;

enum class Coding { Rows, BitFields, Rle8, Rle4, Rle24, Huffman1D, Jpeg, Png, Unknown };

// The form of an information header of `headerSize` bytes.
HeaderReport::Form formOf(quint32 headerSize);
// "Windows 3 (40 octets)", "OS/2 2.x (64 octets)", ...
QString formNameOf(HeaderReport::Form form, quint32 headerSize);
bool isOs2(HeaderReport::Form form);

// What a compression value stands for in an OS/2 header or a Windows one.
Coding codingOf(quint32 compression, bool os2);
QString compressionNameOf(quint32 compression, bool os2);
bool depthAllowed(Coding coding, int bits);
// "1 bit par pixel", "24 bits par pixel".
QString depthName(int bits);
// A run-length or Huffman stream, read code by code.
bool isStream(Coding coding);

// -1 for an empty mask.
int lowestBit(quint32 mask);
int highestBit(quint32 mask);
int bitCount(quint32 mask);

// "0x00FF0000": upper-case digits after a lower-case 0x.
QString hex(quint64 value, int digits);

} // namespace HeaderTerms

#endif // HEADERTERMS_H
