/*
 * Checks that a name is cut to fit its fixed field, that a node hands out copies of its student,
 * and that deleting a node leaves the next one alive.
 */
#include "roster/alumno.h"

#include <gtest/gtest.h>

#include <string>

namespace roster {
namespace {

TEST(Alumno, DefaultIsZeroAndBlank) {
  Alumno a;
  EXPECT_EQ(a.getNumero(), 0);
  EXPECT_STREQ(a.getNombre(), " ");
}

TEST(Alumno, NineteenCharacterNameKeptWhole) {
  const std::string name(19, 'x');
  Alumno a(7, name.c_str());
  EXPECT_EQ(a.getNombre(), name);
}

TEST(Alumno, LongerNameNeverOverflows) {
  const std::string name(40, 'y');
  Alumno a(7, name.c_str());
  EXPECT_EQ(a.getNombre(), std::string(19, 'y'));
  // A second long name over a full field is cut again, 25 characters to 19, and the number beside
  // it stays 7.
  a.setNombre(std::string(25, 'z').c_str());
  EXPECT_EQ(a.getNombre(), std::string(19, 'z'));
  EXPECT_EQ(a.getNumero(), 7);
}

TEST(NodoAlumno, HandsOutCopies) {
  NodoAlumno nodo(Alumno(3, "Ana"));
  EXPECT_EQ(nodo.getSiguiente(), nullptr);
  Alumno copia = nodo.getAlumno();
  copia.setNumero(9);
  copia.setNombre("Luis");
  EXPECT_EQ(nodo.getAlumno().getNumero(), 3);
  EXPECT_STREQ(nodo.getAlumno().getNombre(), "Ana");
}

TEST(NodoAlumno, DestroyingANodeLeavesItsSuccessor) {
  NodoAlumno* second = new NodoAlumno(Alumno(2, "B"));
  NodoAlumno* first = new NodoAlumno(Alumno(1, "A"));
  first->setSiguiente(second);
  delete first;
  // Had the first node owned its successor, this read would touch freed memory.
  EXPECT_EQ(second->getAlumno().getNumero(), 2);
  delete second;
}

}  // namespace
}  // namespace roster
