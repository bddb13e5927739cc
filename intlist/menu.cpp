/*
 * Runs a numbered menu over one list of integers. runIntList builds an IntListMenu, whose run
 * gives kEntries to console::runMenu; each entry ties a number and its label to a handler. The
 * handlers share input_, out_ and lista_, and answer with a Step: kLeave when the number they ask
 * for cannot be had, before the list is touched, otherwise kStay or what pauseAndClear returns.
 * The list is a member of the menu object, so its values last for one call of runIntList.
 */
#include "intlist/menu.h"

#include <ostream>

#include "console/input.h"
#include "console/menu.h"
#include "intlist/lista.h"

namespace intlist {

const char kUsage[] =
    "Uso: intlist [OPCIÓN]\n"
    "\n"
    "Mantiene una lista de números enteros desde un menú numerado: insertar al\n"
    "principio o al final, borrar un valor, buscarlo y mostrar la lista.\n"
    "No lee ni escribe ningún fichero: la lista se pierde al salir.\n"
    "\n"
    "Escribe el número de la opción y pulsa Intro. Tras las opciones 1, 2, 4 y 5,\n"
    "pulsa una tecla para continuar; la opción 3 vuelve directamente al menú, y\n"
    "la 6 espera a que pulses Intro una vez más antes de terminar. También puedes\n"
    "darle un guion de respuestas, una por línea o separadas por espacios.\n";
const char kExitStatus[] =
    "  0  al terminar con la opción 6 o al acabarse la entrada\n"
    "  1  no se pudo escribir la salida estándar, o un guion de respuestas\n"
    "     tenía alguna respuesta rechazada\n"
    "  2  un argumento no reconocido, o una entrada en UTF-16\n";
namespace {

using console::pauseAndClear;
using console::Step;

const char kAskValue[] = "Introduce un dato: ";

class IntListMenu {
 public:
  IntListMenu(std::istream& in, std::ostream& out, const console::Screen& screen)
      : input_(in, out, screen.refusedAnswer), out_(out), screen_(screen) {}

  void run();

 private:
  Step insertFront() {
    // The test below asks whether a number was read, not whether it differs from zero: a typed 0
    // is a value like the rest and is inserted.
    const auto dato = input_.number(kAskValue);
    if (!dato) return Step::kLeave;
    lista_.insertarPrincipio(*dato);
    return pauseAndClear(screen_);
  }

  Step insertBack() {
    const auto dato = input_.number(kAskValue);
    if (!dato) return Step::kLeave;
    lista_.insertarFinal(*dato);
    return pauseAndClear(screen_);
  }

  // Says nothing either way, and goes straight back to the menu.
  Step remove() {
    const auto dato = input_.number("Que nodo quieres borrar? ");
    if (!dato) return Step::kLeave;
    // The result is dropped, so a value that is not in the list passes silently. One call takes
    // out one node: with 5 7 5, borrar(5) leaves 7 5.
    lista_.borrar(*dato);
    return Step::kStay;
  }

  Step search() {
    const auto dato = input_.number(kAskValue);
    if (!dato) return Step::kLeave;
    out_ << (lista_.buscar(*dato) ? "El dato se encuentra en la lista."
                                  : "El dato no se encuentra en la lista.")
         << '\n';
    return pauseAndClear(screen_);
  }

  Step show() {
    lista_.mostrar(out_);
    return pauseAndClear(screen_);
  }

  // Two characters are read and discarded before leaving: the end of the
  // line that chose 6, and one more key.
  Step leave() {
    if (input_.character()) input_.character();
    return Step::kLeave;
  }

  static const console::MenuEntry<IntListMenu> kEntries[];
  // What a number that names none of its six options is told.
  static const char kOutOfRange[];

  console::Input input_;
  std::ostream& out_;
  // Held by reference, like out_: the caller's objects must outlive the menu.
  const console::Screen& screen_;
  Lista lista_;
};

// The numbers are repeated in the text of kOutOfRange and in kUsage, which also tells which
// options pause; a change here has to be carried to both.
const console::MenuEntry<IntListMenu> IntListMenu::kEntries[] = {
    {1, "1. INSERTAR NODO PRINCIPIO", &IntListMenu::insertFront},
    {2, "2. INSERTAR NODO FINAL", &IntListMenu::insertBack},
    {3, "3. BORRAR UN NODO", &IntListMenu::remove},
    {4, "4. BUSCAR UN NODO", &IntListMenu::search},
    {5, "5. MOSTRAR LA LISTA", &IntListMenu::show},
    {6, "6. FIN", &IntListMenu::leave},
};

const char IntListMenu::kOutOfRange[] = "Numero erroneo debe estar comprendido en 1 y 6";

void IntListMenu::run() { console::runMenu(*this, kEntries, input_, out_, screen_, kOutOfRange); }

}  // namespace

int runIntList(std::istream& in, std::ostream& out, const console::Screen& screen) {
  IntListMenu(in, out, screen).run();
  // Pushes out what is still buffered, so that a failed write shows in the state of out by the
  // time the caller has it back. The state is not turned into a status here: the result is 0
  // either way.
  out.flush();
  return 0;
}

}  // namespace intlist
