// The reader library's first translation unit; model classes join beside it.
namespace Zov::OdxReader::Detail {
int LibraryAnchor = 0;
}
