/*
 * Runs a numbered console dialogue over one list of students kept in memory. runRoster builds a
 * RosterMenu, whose run hands the entry table to console::runMenu; the method of the chosen entry
 * then asks through input_, works on l1_ and writes to out_. A method that gets no answer returns
 * Step::kLeave before it touches the list, and otherwise it ends with pauseAndClear. The list
 * starts empty at each runRoster call and dies with that call's menu object.
 */
#include "roster/menu.h"

#include <ostream>
#include <string>

#include "console/input.h"
#include "console/menu.h"
#include "roster/lista_alumnos.h"

namespace roster {

// The options 1 to 6 and the 19 bytes are written out by hand here, so they must change together
// with kEntries and Alumno::kMaxNombre.
const char kUsage[] =
    "Uso: roster [OPCIÓN]\n"
    "\n"
    "Mantiene una lista de alumnos (número de expediente y nombre), siempre\n"
    "ordenada por número de expediente, desde un menú numerado: insertar, buscar,\n"
    "borrar, mostrar un alumno por su posición en la lista y mostrar la lista.\n"
    "No lee ni escribe ningún fichero: la lista se pierde al salir.\n"
    "\n"
    "Escribe el número de la opción y pulsa Intro. Los nombres son una sola\n"
    "palabra de hasta 19 bytes (una letra con tilde, una eñe o una ü ocupa dos;\n"
    "el símbolo del euro, tres). Tras las opciones 1 a 5, pulsa una tecla para\n"
    "continuar; la opción 6 termina. También puedes darle un guion de\n"
    "respuestas, una por línea o separadas por espacios.\n";
const char kExitStatus[] =
    "  0  al terminar con la opción 6 o al acabarse la entrada\n"
    "  1  no se pudo escribir la salida estándar, o un guion de respuestas\n"
    "     tenía alguna respuesta rechazada\n"
    "  2  un argumento no reconocido, o una entrada en UTF-16\n";
namespace {

using console::pauseAndClear;
using console::Step;

// Shared by the search and the deletion, so that both report a missing student in the same words.
const char kNotInList[] = "El alumno no se encuentra en la lista.";

class RosterMenu {
 public:
  // Only references to the output and the screen are kept, so both must outlive the menu.
  RosterMenu(std::istream& in, std::ostream& out, const console::Screen& screen)
      : input_(in, out, screen.refusedAnswer), out_(out), screen_(screen) {}

  void run();

 private:
  Step insertStudent();
  Step searchStudent();
  Step deleteStudent();
  Step showStudent();
  Step listStudents();
  Step leave() { return Step::kLeave; }

  static const console::MenuEntry<RosterMenu> kEntries[];
  // What a number that names none of its six options is told.
  static const char kOutOfRange[];

  console::Input input_;
  std::ostream& out_;
  const console::Screen& screen_;
  ListaAlumnos l1_;
};

// Pairs the number typed with the line shown and the method to call. The numbers here, the range
// in kOutOfRange and the options named in kUsage must stay in step.
const console::MenuEntry<RosterMenu> RosterMenu::kEntries[] = {
    {1, "1. INSERTAR UN ALUMNO", &RosterMenu::insertStudent},
    {2, "2. BUSCAR UN ALUMNO", &RosterMenu::searchStudent},
    {3, "3. BORRAR UN ALUMNO", &RosterMenu::deleteStudent},
    {4, "4. MOSTRAR UN ALUMNO DADO SU NUMERO EN LA LISTA", &RosterMenu::showStudent},
    {5, "5. MOSTRAR LA LISTA", &RosterMenu::listStudents},
    {6, "6. FIN", &RosterMenu::leave},
};

const char RosterMenu::kOutOfRange[] = "Numero erroneo debe estar comprendido en 1 y 6";

void RosterMenu::run() { console::runMenu(*this, kEntries, input_, out_, screen_, kOutOfRange); }

Step RosterMenu::insertStudent() {
  const auto nombre = input_.word("Introduce el nombre del alumno: ",
                                  console::Input::wordRule("El nombre", Alumno::kMaxNombre));
  // An empty result means there is no answer to work with; leaving now keeps a half-typed student
  // out of the list.
  if (!nombre) return Step::kLeave;
  const auto numex = input_.number("Introduce su numero de expediente: ");
  if (!numex) return Step::kLeave;
  // The constructor copies the name into the student's own array, so nothing points into nombre
  // afterwards.
  const Alumno al(*numex, nombre->c_str());
  // A repeated number leaves the first student in place and is reported; a successful insertion
  // prints nothing.
  if (!l1_.insertar(al)) out_ << "Ya existe un alumno con ese numero de expediente.\n";
  return pauseAndClear(screen_);
}

Step RosterMenu::searchStudent() {
  const auto numex =
      input_.number("Que alumno quieres buscar? (Introduce su numero de expediente): ");
  if (!numex) return Step::kLeave;
  out_ << (l1_.buscar(*numex) != nullptr ? "El alumno se encuentra en la lista." : kNotInList)
       << '\n';
  return pauseAndClear(screen_);
}

Step RosterMenu::deleteStudent() {
  const auto numex =
      input_.number("Que alumno quieres borrar? (Introduce su numero de expediente): ");
  if (!numex) return Step::kLeave;
  // The condition itself does the deletion, and its result picks the message.
  out_ << (l1_.borrar(*numex) ? "El alumno se ha borrado." : kNotInList) << '\n';
  return pauseAndClear(screen_);
}

Step RosterMenu::showStudent() {
  const auto nlista = input_.number("Introduce su numero de lista: ");
  if (!nlista) return Step::kLeave;
  // Places count from 1 in record number order: with students 5 and 7 stored, place 2 is student
  // 7, while 0 and 3 give null.
  if (const NodoAlumno* nodo = l1_.buscarPosicion(*nlista)) {
    // getNombre points into the student it is called on, so the copy is held here while its name
    // is written.
    const Alumno al = nodo->getAlumno();
    out_ << "El nombre del alumno es: " << al.getNombre() << '\n';
  } else {
    out_ << "No existe ningun alumno en esa posicion de la lista.\n";
  }
  return pauseAndClear(screen_);
}

Step RosterMenu::listStudents() {
  out_ << "Lista de alumnos: \n\n";
  l1_.mostrar(out_);
  // Follows the blank line that ends the last student; with an empty list it makes three line ends
  // in a row after the heading.
  out_ << '\n';
  return pauseAndClear(screen_);
}

}  // namespace

// The menu is a temporary, so the list is destroyed before the flush. The value is 0 whatever was
// answered: the statuses 1 and 2 of kExitStatus are not decided here.
int runRoster(std::istream& in, std::ostream& out, const console::Screen& screen) {
  RosterMenu(in, out, screen).run();
  out.flush();
  return 0;
}

}  // namespace roster
