// The framework on its own: a table of clients in a data set, a key that ignores letter case,
// a change event, and a refused repeat.
#include <iostream>

#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/unique_constraint.h>

using namespace dataset;

struct Printer {
  void OnChanged(ReferenceObject*, const DataRowChangeEventArgs& e) {
    std::cout << "  event: " << ToString(e.get_Action()) << " " << Cast<String>(e.get_Row()->get_Item("clientid"))
              << "\n";
  }
};

int main() {
  DataSet set(String("Quillomar"));
  set.set_Locale(CultureInfo("zh-CN"));
  Ref<DataTable> clients = set.get_Tables().Add(String("client"));
  Ref<DataColumn> id = clients->get_Columns().Add(String("clientid"), Type::String());
  Ref<DataColumn> name = clients->get_Columns().Add(String("clientname"), Type::String());
  Ref<DataColumn> age = clients->get_Columns().Add(String("clientage"), Type::Int32());
  clients->get_Constraints().Add(MakeRef<UniqueConstraint>(String("Constraint1"), id.get(), true));

  Printer printer;
  clients->add_RowChanged(DataRowChangeEventHandler(&printer, &Printer::OnChanged));

  clients->get_Rows().Add({Object("C0001"), Object("王伟"), Object(30)});
  Ref<DataRow> found = clients->get_Rows().Find(Object("c0001"));  // letter case does not matter
  std::cout << "found: " << Cast<String>(found->get_Item(name)) << ", age " << Cast<int32_t>(found->get_Item(age))
            << "\n";
  found->set_Item(age, Object(31));
  try {
    clients->get_Rows().Add({Object("c0001"), Object("李芳"), Object(20)});
  } catch (const ConstraintException& e) {
    std::cout << "refused: " << e.what() << "\n";
  }
  std::cout << "rows: " << clients->get_Rows().get_Count() << "\n";
}
