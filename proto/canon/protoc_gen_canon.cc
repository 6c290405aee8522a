// protoc-gen-canon: writes, for every message of a schema file, a typed canonical codec
// (size, write, merge) over the generated C++ accessors, so hashing and signing do not pay for
// protobuf reflection. The bytes are exactly those of the reflection codec in
// src/types/codec_reflect.cc: ordinary fields by ascending number, defaults left out, present
// sub-messages written even when empty, the set oneof member after all ordinary fields, no
// unknown fields; decoding drops unknown fields, lets the last scalar win, merges repeated
// singular sub-messages and replaces a oneof member whole.
//
// Supported field types are those the schema uses: int32, int64, uint32, uint64, bool, string,
// bytes and messages, singular, repeated (string, bytes, message only) and in oneofs. Anything
// else stops the generation with an error, so a schema change cannot silently go wrong.
#include <google/protobuf/compiler/code_generator.h>
#include <google/protobuf/compiler/plugin.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/printer.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "types/wire.h"

// The C++ generator's own naming functions, exported by libprotoc. Declared here because the
// Debian package's cpp/helpers.h includes a header it does not ship.
namespace google::protobuf::compiler::cpp {
std::string QualifiedClassName(const Descriptor* d);
std::string FieldName(const FieldDescriptor* field);
std::string OneofCaseConstantName(const FieldDescriptor* field);
}  // namespace google::protobuf::compiler::cpp

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::compiler::GeneratorContext;
namespace cpp = google::protobuf::compiler::cpp;

std::string Mangle(const Descriptor* d) {
  std::string out = d->full_name();
  std::replace(out.begin(), out.end(), '.', '_');
  return out;
}

std::string Stem(const FileDescriptor* f) {
  std::string name = f->name();
  return name.substr(0, name.rfind(".proto"));
}

bool Supported(const FieldDescriptor* fd, std::string* why) {
  switch (fd->type()) {
    case FieldDescriptor::TYPE_INT32:
    case FieldDescriptor::TYPE_INT64:
    case FieldDescriptor::TYPE_UINT32:
    case FieldDescriptor::TYPE_UINT64:
    case FieldDescriptor::TYPE_BOOL:
      if (fd->is_repeated()) {
        *why = "repeated scalar field " + fd->full_name();
        return false;
      }
      return true;
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES:
    case FieldDescriptor::TYPE_MESSAGE:
      if (fd->is_map()) {
        *why = "map field " + fd->full_name();
        return false;
      }
      return true;
    default:
      *why = "field type of " + fd->full_name();
      return false;
  }
}

uint32_t Tag(const FieldDescriptor* fd) {
  uint32_t wire = 0;
  switch (fd->type()) {
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES:
    case FieldDescriptor::TYPE_MESSAGE:
      wire = 2;
      break;
    default:
      wire = 0;
  }
  return (static_cast<uint32_t>(fd->number()) << 3) | wire;
}

// The tag's varint as the body of a C string literal ("\\x08").
std::string TagBytes(uint32_t tag) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char buf[8];
  const char* end = types::wire::WriteVarint(tag, buf);
  std::string out;
  for (const char* p = buf; p != end; ++p) {
    const auto b = static_cast<uint8_t>(*p);
    out += "\\x";
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

int TagSize(uint32_t tag) { return static_cast<int>(types::wire::VarintSize(tag)); }

// The varint payload expression of a scalar field value `v`.
std::string VarintExpr(const FieldDescriptor* fd, const std::string& v) {
  switch (fd->type()) {
    case FieldDescriptor::TYPE_INT32:
      return "static_cast<uint64_t>(static_cast<int64_t>(" + v + "))";
    case FieldDescriptor::TYPE_INT64:
      return "static_cast<uint64_t>(" + v + ")";
    case FieldDescriptor::TYPE_BOOL:
      return "(" + v + " ? uint64_t{1} : uint64_t{0})";
    default:
      return "static_cast<uint64_t>(" + v + ")";
  }
}

std::string CppValueOf(const FieldDescriptor* fd) {
  switch (fd->type()) {
    case FieldDescriptor::TYPE_INT32:
      return "static_cast<int32_t>(v)";
    case FieldDescriptor::TYPE_INT64:
      return "static_cast<int64_t>(v)";
    case FieldDescriptor::TYPE_UINT32:
      return "static_cast<uint32_t>(v)";
    case FieldDescriptor::TYPE_BOOL:
      return "v != 0";
    default:
      return "v";
  }
}

bool IsLengthDelimited(const FieldDescriptor* fd) {
  return fd->type() == FieldDescriptor::TYPE_STRING || fd->type() == FieldDescriptor::TYPE_BYTES ||
         fd->type() == FieldDescriptor::TYPE_MESSAGE;
}

class Emitter {
 public:
  explicit Emitter(std::string* out) : out_(*out) {}
  void Line(const std::string& s) { out_ += s + "\n"; }

 private:
  std::string& out_;
};

// Ordinary fields by number, then each real oneof's members (oneofs in declaration order).
std::vector<const FieldDescriptor*> Ordinary(const Descriptor* d) {
  std::vector<const FieldDescriptor*> out;
  for (int i = 0; i < d->field_count(); ++i) {
    if (d->field(i)->real_containing_oneof() == nullptr) out.push_back(d->field(i));
  }
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->number() < b->number(); });
  return out;
}

// Emits the size contribution (without its tag) of one value expression `v`.
void EmitValueSize(Emitter& e, const FieldDescriptor* fd, const std::string& v,
                   const std::string& indent) {
  const std::string tag = std::to_string(TagSize(Tag(fd)));
  if (fd->type() == FieldDescriptor::TYPE_MESSAGE) {
    e.Line(indent + "{");
    e.Line(indent + "  const size_t slot = s->size();");
    e.Line(indent + "  s->push_back(0);");
    e.Line(indent + "  const uint64_t k = Size_" + Mangle(fd->message_type()) + "(" + v + ", s);");
    e.Line(indent + "  (*s)[slot] = k;");
    e.Line(indent + "  n += " + tag + " + LengthDelimitedSize(k);");
    e.Line(indent + "}");
  } else if (IsLengthDelimited(fd)) {
    e.Line(indent + "n += " + tag + " + LengthDelimitedSize(" + v + ".size());");
  } else {
    e.Line(indent + "n += " + tag + " + VarintSize(" + VarintExpr(fd, v) + ");");
  }
}

void EmitValueWrite(Emitter& e, const FieldDescriptor* fd, const std::string& v,
                    const std::string& indent) {
  const uint32_t tag = Tag(fd);
  e.Line(indent + "__builtin_memcpy(p, \"" + TagBytes(tag) + "\", " + std::to_string(TagSize(tag)) +
         ");");
  e.Line(indent + "p += " + std::to_string(TagSize(tag)) + ";");
  if (fd->type() == FieldDescriptor::TYPE_MESSAGE) {
    e.Line(indent + "p = WriteVarint(*(*sizes)++, p);");
    e.Line(indent + "p = Write_" + Mangle(fd->message_type()) + "(" + v + ", sizes, p);");
  } else if (IsLengthDelimited(fd)) {
    e.Line(indent + "p = WriteBytes(" + v + ", p);");
  } else {
    e.Line(indent + "p = WriteVarint(" + VarintExpr(fd, v) + ", p);");
  }
}

// `body(value_expr, indent)` for every present value of `fd` in message `m`.
template <typename Body>
void ForPresent(Emitter& e, const FieldDescriptor* fd, Body body) {
  const std::string name = cpp::FieldName(fd);
  if (fd->is_repeated()) {
    e.Line("  for (const auto& x : m." + name + "()) {");
    body("x", "    ");
    e.Line("  }");
  } else if (fd->type() == FieldDescriptor::TYPE_MESSAGE) {
    e.Line("  if (m.has_" + name + "()) {");
    body("m." + name + "()", "    ");
    e.Line("  }");
  } else if (IsLengthDelimited(fd)) {
    e.Line("  if (!m." + name + "().empty()) {");
    body("m." + name + "()", "    ");
    e.Line("  }");
  } else {
    e.Line("  if (m." + name + "() != 0) {");
    body("m." + name + "()", "    ");
    e.Line("  }");
  }
}

// Oneof members are written whenever they are the set case, default values included.
template <typename Body>
void ForOneofs(Emitter& e, const Descriptor* d, Body body) {
  for (int i = 0; i < d->real_oneof_decl_count(); ++i) {
    const auto* oneof = d->oneof_decl(i);
    e.Line("  switch (m." + oneof->name() + "_case()) {");
    for (int j = 0; j < oneof->field_count(); ++j) {
      const FieldDescriptor* fd = oneof->field(j);
      e.Line("    case " + cpp::QualifiedClassName(d) + "::" + cpp::OneofCaseConstantName(fd) +
             ":");
      body(fd, "m." + cpp::FieldName(fd) + "()", "      ");
      e.Line("      break;");
    }
    e.Line("    default:");
    e.Line("      break;");
    e.Line("  }");
  }
}

void EmitMessage(Emitter& e, const Descriptor* d) {
  const std::string cls = cpp::QualifiedClassName(d);
  const std::string id = Mangle(d);
  const auto ordinary = Ordinary(d);
  const std::string unused = d->field_count() == 0 ? "[[maybe_unused]] " : "";

  e.Line("uint64_t Size_" + id + "(" + unused + "const " + cls + "& m, " + unused +
         "SizeList* s) {");
  e.Line("  uint64_t n = 0;");
  for (const FieldDescriptor* fd : ordinary) {
    ForPresent(e, fd, [&](const std::string& v, const std::string& in) {
      EmitValueSize(e, fd, v, in);
    });
  }
  ForOneofs(e, d, [&](const FieldDescriptor* fd, const std::string& v, const std::string& in) {
    EmitValueSize(e, fd, v, in);
  });
  e.Line("  return n;");
  e.Line("}");
  e.Line("");

  e.Line("char* Write_" + id + "(" + unused + "const " + cls + "& m, " + unused +
         "const uint64_t** sizes, char* p) {");
  for (const FieldDescriptor* fd : ordinary) {
    ForPresent(e, fd, [&](const std::string& v, const std::string& in) {
      EmitValueWrite(e, fd, v, in);
    });
  }
  ForOneofs(e, d, [&](const FieldDescriptor* fd, const std::string& v, const std::string& in) {
    EmitValueWrite(e, fd, v, in);
  });
  e.Line("  return p;");
  e.Line("}");
  e.Line("");

  e.Line("common::Error Merge_" + id + "(" + unused + cls + "* m, Reader* r, " + unused +
         "int depth, const char* end) {");
  e.Line("  while (r->p < end) {");
  e.Line("    uint32_t number = 0, wire = 0;");
  e.Line("    if (auto err = r->ReadTag(end, &number, &wire)) return err;");
  e.Line("    switch (number) {");
  std::vector<const FieldDescriptor*> all;
  for (int i = 0; i < d->field_count(); ++i) all.push_back(d->field(i));
  std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->number() < b->number(); });
  for (const FieldDescriptor* fd : all) {
    const std::string name = cpp::FieldName(fd);
    e.Line("      case " + std::to_string(fd->number()) + ": {");
    e.Line("        if (wire != " + std::to_string(Tag(fd) & 7) + ") return ErrWrongWireType;");
    if (fd->type() == FieldDescriptor::TYPE_MESSAGE) {
      e.Line("        const char* body_end = nullptr;");
      e.Line("        if (auto err = r->ReadLength(end, &body_end)) return err;");
      e.Line("        if (depth + 1 > kMaxDepth) return ErrTooDeep;");
      std::string target;
      if (fd->is_repeated()) {
        target = "m->add_" + name + "()";
      } else {
        if (fd->real_containing_oneof() != nullptr) {
          // Every occurrence of a oneof member replaces it whole.
          e.Line("        if (m->has_" + name + "()) m->clear_" + name + "();");
        }
        target = "m->mutable_" + name + "()";
      }
      e.Line("        if (auto err = Merge_" + Mangle(fd->message_type()) + "(" + target +
             ", r, depth + 1, body_end)) return err;");
    } else if (IsLengthDelimited(fd)) {
      e.Line("        std::string_view v;");
      e.Line("        if (auto err = r->ReadBytes(end, &v)) return err;");
      e.Line(std::string("        m->") + (fd->is_repeated() ? "add_" : "set_") + name +
             "(v.data(), v.size());");
    } else {
      e.Line("        uint64_t v = 0;");
      e.Line("        if (auto err = r->ReadVarint(end, &v)) return err;");
      e.Line("        m->set_" + name + "(" + CppValueOf(fd) + ");");
    }
    e.Line("        break;");
    e.Line("      }");
  }
  e.Line("      default:");
  e.Line("        if (auto err = r->Skip(wire, number, depth, end)) return err;");
  e.Line("    }");
  e.Line("  }");
  e.Line("  return {};");
  e.Line("}");
  e.Line("");
}

void EmitDeclarations(Emitter& e, const Descriptor* d) {
  const std::string cls = cpp::QualifiedClassName(d);
  const std::string id = Mangle(d);
  e.Line("uint64_t Size_" + id + "(const " + cls + "& m, SizeList* s);");
  e.Line("char* Write_" + id + "(const " + cls + "& m, const uint64_t** sizes, char* p);");
  e.Line("common::Error Merge_" + id + "(" + cls + "* m, Reader* r, int depth, const char* end);");
}

class CanonGenerator : public google::protobuf::compiler::CodeGenerator {
 public:
  bool Generate(const FileDescriptor* file, const std::string& /*parameter*/,
                GeneratorContext* context, std::string* error) const override {
    for (int i = 0; i < file->message_type_count(); ++i) {
      const Descriptor* d = file->message_type(i);
      if (d->nested_type_count() > 0 || d->extension_range_count() > 0) {
        *error = "protoc-gen-canon: nested types or extensions in " + d->full_name();
        return false;
      }
      for (int j = 0; j < d->field_count(); ++j) {
        std::string why;
        if (!Supported(d->field(j), &why)) {
          *error = "protoc-gen-canon: unsupported " + why;
          return false;
        }
      }
    }

    std::string out;
    Emitter e(&out);
    const std::string stem = Stem(file);
    e.Line("// Generated by protoc-gen-canon from " + file->name() + ". Do not edit.");
    e.Line("#include \"" + stem + ".pb.h\"");
    e.Line("#include \"types/wire.h\"");
    e.Line("");
    e.Line("namespace types::wire::gen {");
    e.Line("");
    // Declarations of every message this file's code calls, its own and imported ones.
    std::set<const Descriptor*> declared;
    auto declare = [&](const Descriptor* d) {
      if (declared.insert(d).second) EmitDeclarations(e, d);
    };
    for (int i = 0; i < file->message_type_count(); ++i) {
      const Descriptor* d = file->message_type(i);
      declare(d);
      for (int j = 0; j < d->field_count(); ++j) {
        if (d->field(j)->type() == FieldDescriptor::TYPE_MESSAGE) {
          declare(d->field(j)->message_type());
        }
      }
    }
    e.Line("");
    for (int i = 0; i < file->message_type_count(); ++i) EmitMessage(e, file->message_type(i));

    e.Line("void Register_" + stem + "(void (*add)(std::string_view, const TypedCodec*)) {");
    if (file->message_type_count() == 0) e.Line("  (void)add;");
    for (int i = 0; i < file->message_type_count(); ++i) {
      const Descriptor* d = file->message_type(i);
      const std::string cls = cpp::QualifiedClassName(d);
      const std::string id = Mangle(d);
      e.Line("  static constexpr TypedCodec k_" + id + "{");
      e.Line("      [](const google::protobuf::Message& m, SizeList* s) {");
      e.Line("        return Size_" + id + "(static_cast<const " + cls + "&>(m), s);");
      e.Line("      },");
      e.Line("      [](const google::protobuf::Message& m, const uint64_t** sizes, char* p) {");
      e.Line("        return Write_" + id + "(static_cast<const " + cls + "&>(m), sizes, p);");
      e.Line("      },");
      e.Line("      [](google::protobuf::Message* m, Reader* r, int depth, const char* end) {");
      e.Line("        return Merge_" + id + "(static_cast<" + cls + "*>(m), r, depth, end);");
      e.Line("      }};");
      e.Line("  add(\"" + d->full_name() + "\", &k_" + id + ");");
    }
    e.Line("}");
    e.Line("");
    e.Line("}  // namespace types::wire::gen");

    std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> stream(
        context->Open(stem + ".canon.cc"));
    google::protobuf::io::Printer printer(stream.get(), '$');
    printer.PrintRaw(out);
    return true;
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  CanonGenerator generator;
  return google::protobuf::compiler::PluginMain(argc, argv, &generator);
}
