// User guide, "Errors": every error is a dataset::Exception of a kind that says what went wrong.
#include <cstdio>

#include <quillomar/typed_dataset/quillomar.h>

int main() {
  My::Quillomar set;
  auto* clients = set.get_client();
  clients->AddclientRow("C1", "王伟", "男", 34, "普通读者", "13800000001", dataset::DateTime(2024, 3, 1), "A类", 2, 120,
                        0);
  int caught = 0;

  try {  // a repeated key, also in other letter case
    clients->AddclientRow("c1", "李娜", "女", 29, "普通读者", "13800000002", dataset::DateTime(2024, 3, 2), "A类", 0,
                          80, 1);
  } catch (const dataset::ConstraintException& e) {
    std::printf("ConstraintException: %s\n", e.what());
    ++caught;
  }

  auto row = clients->NewclientRow();
  try {  // a field never written holds the null marker: the typed getter refuses it
    row->get_clientage();
  } catch (const dataset::InvalidCastException& e) {
    std::printf("InvalidCastException: %s\n", e.what());
    ++caught;
  }

  row->set_clientid("C2");
  try {  // every column is required
    clients->AddclientRow(row.get());
  } catch (const dataset::NoNullAllowedException& e) {
    std::printf("NoNullAllowedException: %s\n", e.what());
    ++caught;
  }

  try {  // a position outside the rows
    clients->get_Item(5);
  } catch (const dataset::IndexOutOfRangeException& e) {
    std::printf("IndexOutOfRangeException: %s\n", e.what());
    ++caught;
  }

  try {  // any framework error, caught at the root of the hierarchy
    dataset::CultureInfo("no-such-culture-name");
  } catch (const dataset::Exception& e) {
    std::printf("dataset::Exception: %s\n", e.what());
    ++caught;
  }

  return caught == 5 && clients->get_Count() == 1 ? 0 : 1;
}
