/*
 * Pins the stored format byte by byte, then checks that numbers and text survive a round trip and
 * that text stays inside its field. Records are built through encode() and some are then altered
 * by hand to hold bytes that encoding never writes.
 */
#include "stock/producto.h"

#include <gtest/gtest.h>

#include <string>

namespace stock {
namespace {

Record encode(const Producto& p) {
  Record r;
  r.fill(0xAA);  // encoding must not leave any byte as it was
  p.encodeTo(&r);
  return r;
}

TEST(Producto, EmptyProductBytes) {
  Record expected{};
  expected[4] = ' ';
  EXPECT_EQ(encode(Producto()), expected);
}

TEST(Producto, FieldsAreLittleEndianAtFixedOffsets) {
  // 300 is 0x012C, so 0x2C comes first; -1 is four 0xFF bytes.
  const Record r = encode(Producto(300, "Tornillo", -1));
  const Record expected = {0x2C, 0x01, 0x00, 0x00, 'T', 'o', 'r', 'n', 'i',  'l',  'l',  'o', 0, 0,
                           0,    0,    0,    0,    0,   0,   0,   0,   0,    0,    0,    0,   0, 0,
                           0,    0,    0,    0,    0,   0,   0,   0,   0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(r, expected);
}

TEST(Producto, ExtremeIntegersRoundTrip) {
  // 16777216 is 0x01000000 and -256 is 0xFFFFFF00, so bytes put in the wrong order would change
  // them.
  for (int v : {0, 1, -1, 300, 2147483647, -2147483647 - 1, 16777216, -256}) {
    const Producto back = Producto::decodeFrom(encode(Producto(v, "x", v)));
    EXPECT_EQ(back.getNumero(), v);
    EXPECT_EQ(back.getExistencias(), v);
  }
}

TEST(Producto, TwentyNineCharacterDescriptionFitsWithItsNulAtByte33) {
  const std::string desc(29, 'd');
  const Record r = encode(Producto(1, desc.c_str(), 2));
  for (std::size_t i = 4; i < 33; ++i) EXPECT_EQ(r[i], 'd') << i;
  EXPECT_EQ(r[33], 0);
  EXPECT_EQ(Producto::decodeFrom(r).getDescripcion(), desc);
}

TEST(Producto, LongerDescriptionNeverOverflowsTheField) {
  Producto p(1, std::string(45, 'e').c_str(), 2);
  EXPECT_EQ(std::string(p.getDescripcion()), std::string(29, 'e'));
  // The stock is declared right after the text, so an overrun could show here.
  EXPECT_EQ(p.getExistencias(), 2);
}

TEST(Producto, DecodingIgnoresBytesAfterTheNulAndTheFill) {
  Record r = encode(Producto(5, "abc", 6));
  // "abc" and its NUL take bytes 4 to 7; the stock starts at 36 and stays intact.
  for (std::size_t i = 8; i < 36; ++i) r[i] = 'Z';
  const Producto p = Producto::decodeFrom(r);
  EXPECT_STREQ(p.getDescripcion(), "abc");
  EXPECT_EQ(p.getExistencias(), 6);
}

TEST(Producto, FieldWithoutNulGivesTextFromInsideTheFieldOnly) {
  Record r = encode(Producto(5, "", 6));
  for (std::size_t i = 4; i < 36; ++i) r[i] = 'Q';  // description and fill, no NUL
  EXPECT_EQ(std::string(Producto::decodeFrom(r).getDescripcion()), std::string(29, 'Q'));
}

}  // namespace
}  // namespace stock
