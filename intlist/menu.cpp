#include "intlist/menu.h"

#include <ostream>

#include "console/input.h"
#include "console/menu.h"
#include "intlist/lista.h"

namespace intlist {

const char kUsage[] =
    "Uso: intlist [--help | --version]\n"
    "\n"
    "Mantiene una lista de numeros enteros desde un menu numerado: insertar al\n"
    "principio o al final, borrar un valor, buscarlo y mostrar la lista.\n"
    "No lee ni escribe ningun fichero: la lista se pierde al salir.\n"
    "\n"
    "Escriba el numero de la opcion y pulse Intro. Tras cada operacion pulse una\n"
    "tecla para continuar. Para salir, elija la opcion 6. Tambien puede darle las\n"
    "respuestas por una tuberia, una por linea.\n";
namespace {

using console::pauseAndClear;
using console::Step;

const char kAskValue[] = "Introduce un dato: ";

class IntListMenu {
 public:
  IntListMenu(std::istream& in, std::ostream& out, const console::Screen& screen)
      : input(in, out), out(out), screen(screen) {}

  void run() {
    console::runMenu(*this, kEntries, input, out, screen,
                     "Numero erroneo debe estar comprendido en 1 y 6");
  }

 private:
  Step insertFront() {
    const auto dato = input.number(kAskValue);
    if (!dato) return Step::kLeave;
    lista.insertarPrincipio(*dato);
    return pauseAndClear(screen);
  }

  Step insertBack() {
    const auto dato = input.number(kAskValue);
    if (!dato) return Step::kLeave;
    lista.insertarFinal(*dato);
    return pauseAndClear(screen);
  }

  // Says nothing either way, and goes straight back to the menu.
  Step remove() {
    const auto dato = input.number("Que nodo quieres borrar? ");
    if (!dato) return Step::kLeave;
    lista.borrar(*dato);
    return Step::kStay;
  }

  Step search() {
    const auto dato = input.number(kAskValue);
    if (!dato) return Step::kLeave;
    out << (lista.buscar(*dato) ? "El dato se encuentra en la lista."
                                : "El dato no se encuentra en la lista.")
        << '\n';
    return pauseAndClear(screen);
  }

  Step show() {
    lista.mostrar(out);
    return pauseAndClear(screen);
  }

  // Two characters are read and discarded before leaving: the end of the
  // line that chose 6, and one more key.
  Step leave() {
    if (input.character()) input.character();
    return Step::kLeave;
  }

  static const console::MenuEntry<IntListMenu> kEntries[6];

  console::Input input;
  std::ostream& out;
  const console::Screen& screen;
  Lista lista;
};

const console::MenuEntry<IntListMenu> IntListMenu::kEntries[6] = {
    {1, "1. INSERTAR NODO PRINCIPIO", &IntListMenu::insertFront},
    {2, "2. INSERTAR NODO FINAL", &IntListMenu::insertBack},
    {3, "3. BORRAR UN NODO", &IntListMenu::remove},
    {4, "4. BUSCAR UN NODO", &IntListMenu::search},
    {5, "5. MOSTRAR LA LISTA", &IntListMenu::show},
    {6, "6. FIN", &IntListMenu::leave},
};

}  // namespace

int runIntList(std::istream& in, std::ostream& out, const console::Screen& screen) {
  IntListMenu(in, out, screen).run();
  out.flush();
  return 0;
}

}  // namespace intlist
