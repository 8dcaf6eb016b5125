// A client file from start to end: load it, find a client, change it, save it, and meet an error.
//
//   example_client_file [FILE]    (without FILE: writes a small sample, clients-example.xml, first)
#include <cstdio>
#include <string>

#include <quillomar/typed_dataset/quillomar.h>

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "clients-example.xml";
  try {
    if (argc <= 1) {  // the sample: one client, every field given by name
      My::Quillomar sample;
      sample.get_client()->AddclientRow({.clientid = "C0001", .clientname = "Li Wei", .clientsex = "m",
                                         .clientage = 34, .clientdef = "regular", .clienttel = "555-0100",
                                         .clientlog = dataset::DateTime::Parse("2024-03-01T09:30:00"),
                                         .clientlei = "none", .clientbooknum = 2, .clientmoney = 120, .clientdely = 0});
      dataset::SaveDataSet(sample, path);
    }
    auto set = dataset::LoadDataSet<My::Quillomar>(path);  // XML or a record, by its first bytes
    auto client = set->get_client()->FindByclientid("c0001");  // keys ignore letter case
    if (!client) return std::printf("%s has no client C0001\n", path.c_str()), 1;
    client->set_clientmoney(client->get_clientmoney() + 30);
    std::printf("%s: %d, changed: %s\n", client->get_clientname().c_str(), client->get_clientmoney(),
                set->HasChanges() ? "yes" : "no");
    dataset::DataSetFileWriteOptions indented;
    indented.xml.Indent = true;
    dataset::SaveDataSet(*set, path, indented);
    dataset::LoadDataSet<My::Quillomar>(path + ".missing");  // throws: there is no such file
  } catch (const dataset::ArgumentException& e) {
    std::printf("refused as expected: %s\n", e.what());  // ... .missing': No such file or directory
    return 0;
  } catch (const dataset::Exception& e) {
    std::printf("error: %s\n", e.what());
    return 1;
  }
  return 1;
}
