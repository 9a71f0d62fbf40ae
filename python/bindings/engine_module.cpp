// The compiled half of the pelmor package: the engine's reader, extract and creation
// behind a small interface that pelmor/__init__.py turns into the documented one.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "codepage/translation_setup.h"
#include "common/extract_types.h"
#include "create/transmitted_file_creation.h"
#include "engine_extract.h"
#include "file_session.h"
#include "frontend/json_listing.h"
#include "record_text.h"

namespace py = pybind11;

namespace pelmor {

namespace {

// A reference owned by this module, set while the module is initialised and held from then on, so
// raise() can use the class at any time afterwards.
PyObject* errorType = nullptr;

// Raises pelmor.Error with the engine's message and its severity.
[[noreturn]] void raise(const opl::Failure& failure) {
    // Creates the exception by calling the Python class, which needs the GIL. The severity is
    // added as an attribute of the instance. The error must be set in the interpreter before
    // error_already_set is constructed, because its constructor picks up the pending Python error.
    py::object error = py::reinterpret_borrow<py::object>(errorType)(failure.message);
    error.attr("severity") = failure.severity;
    PyErr_SetObject(errorType, error.ptr());
    throw py::error_already_set();
}

// Unwraps a result or raises its failure as a Python exception. It must be called with the GIL
// held, which is why callers carry their result out of the block that releases the GIL before they
// pass it here.
template <class T>
T valueOr(opl::Result<T>&& result) {
    if (result.failed()) raise(result.failureValue());
    return std::move(result).value();
}

// The GIL is released only inside the lambda and is back when the result is unwrapped. No session
// lock is needed, as no other thread can know the session yet.
std::shared_ptr<FileSession> openSession(const std::string& path) {
    opl::Result<std::shared_ptr<FileSession>> opened = [&path] {
        py::gil_scoped_release released;
        return FileSession::open(path);
    }();
    return valueOr(std::move(opened));
}

std::string listing(FileSession& session) {
    opl::JsonMemberList list;
    {
        // The order of these two lines matters here and in the functions below. The GIL is given
        // up before the mutex is awaited, and on leaving the block the mutex is released before
        // the GIL is taken back. A thread therefore never waits for the GIL while it holds the
        // mutex, which could deadlock with one holding the GIL and waiting for the mutex.
        py::gil_scoped_release released;
        const std::lock_guard<std::mutex> held(session.mutex());
        // Building the list may move the shared reader. Clearing the owner makes a cursor that was
        // in the middle of its records find its place again at its next step.
        session.owner = nullptr;
        if (opl::Status open = session.usable(); open.failed()) {
            list.returnCode = open.severity();
            list.messages.push_back(open.message());
        } else {
            list = opl::buildJsonMemberList(session.file(), 0);
        }
    }
    // An empty document is the sign of failure, for a closed session as well as for a listing that
    // could not be made. Several messages are joined by line breaks: "a" and "b" become "a\nb".
    if (list.document.empty()) {
        std::string message;
        for (const std::string& m : list.messages) message += (message.empty() ? "" : "\n") + m;
        raise(opl::Failure{list.returnCode, message});
    }
    return list.document;
}

// A cursor with the lock it reads under, as Python sees it.
class RecordIterator {
public:
    // Nothing is read or checked here. A wrong data set number or entry is reported by the first
    // read.
    RecordIterator(std::shared_ptr<FileSession> session, std::uint32_t dataSet, std::optional<std::uint32_t> entry)
        : cursor_(std::make_unique<RecordCursor>(std::move(session), dataSet, entry)) {}
    // Moving leaves the source without a cursor, the case its destructor tests for first.
    RecordIterator(RecordIterator&&) = default;
    // The cursor lets go of the reader under the lock, which another thread may hold (it
    // never waits for the GIL while it does).
    ~RecordIterator() {
        if (!cursor_) return;
        // This copy keeps the session, and so the mutex, alive while the cursor drops its own
        // reference. It is declared before the guard so that the guard unlocks before the session
        // can go.
        const std::shared_ptr<FileSession> session = cursor_->session();
        const std::lock_guard<std::mutex> held(session->mutex());
        cursor_.reset();
    }

    py::bytes next() {
        std::string record;
        bool ended = false;
        opl::Result<std::optional<opl::ByteView>> read = std::optional<opl::ByteView>();
        {
            py::gil_scoped_release released;
            const std::lock_guard<std::mutex> held(cursor_->session()->mutex());
            read = cursor_->next();
            // The bytes are copied while the lock is held, because the view points into the reader
            // and another thread may move it as soon as the lock is gone. The Python object is
            // made later, when the GIL is back. An empty record is copied like any other; only a
            // successful read without a view sets ended.
            if (read.ok() && read.value()) record.assign(reinterpret_cast<const char*>(read.value()->data()), read.value()->size());
            else ended = read.ok();
        }
        if (read.failed()) raise(read.failureValue());
        if (ended) throw py::stop_iteration();
        return py::bytes(record);
    }

    // Every record left, each passed to `take` under the lock, the GIL released.
    template <class Take>
    void readAll(Take&& take) {
        // The lock is held for the whole pass, so no other cursor can take the reader away between
        // two records. `take` runs without the GIL and must not touch Python objects. If a read
        // fails, the records before it have already been passed on, and the failure is raised only
        // after the block.
        opl::Status status = opl::Status::success();
        {
            py::gil_scoped_release released;
            const std::lock_guard<std::mutex> held(cursor_->session()->mutex());
            for (;;) {
                opl::Result<std::optional<opl::ByteView>> read = cursor_->next();
                if (read.failed()) {
                    status = read.status();
                    break;
                }
                if (!read.value()) break;
                take(*read.value());
            }
        }
        if (status.failed()) raise(status.failureValue());
    }

private:
    std::unique_ptr<RecordCursor> cursor_;
};

// The records as `opl -e -type convert -format 0` writes them.
opl::Result<std::vector<std::uint8_t>> binaryData(const std::shared_ptr<FileSession>& session, std::uint32_t dataSet,
                                                  std::optional<std::uint32_t> entry) {
    // Runs under the session lock with the GIL released, so failures are returned and not raised
    // here.
    if (opl::Status open = session->usable(); open.failed()) return open.failureValue();
    opl::Result<const opl::DataSetEntry*> found = session->dataSet(dataSet);
    if (found.failed()) return found.failureValue();
    // The command line is parsed once for each data set and the request is kept in the session.
    // Reading a hundred members of one data set builds it once and frames a hundred times.
    auto known = session->binaryRequests.find(dataSet);
    if (known == session->binaryRequests.end()) {
        std::vector<std::string> arguments = {"-type", "convert", "-format", "0", "-file", std::to_string(dataSet),
                                              "-out", "memory"};
        if (entry) arguments.push_back("-all");
        // Making the request may move the reader, so any cursor in progress has to position itself
        // again.
        session->owner = nullptr;
        opl::Result<std::unique_ptr<CommandLineRequest>> made = commandLineRequest(session->file(), arguments);
        if (made.failed()) return made.failureValue();
        known = session->binaryRequests.emplace(dataSet, std::move(made).value()).first;
    }
    // This cursor is local and is destroyed before the caller gives up the lock, so unlike
    // RecordIterator it needs no locking of its own when it clears the owner.
    RecordCursor cursor(session, dataSet, entry);
    return frameRecords(known->second->request, *found.value(), cursor);
}

py::bytes memberData(const std::shared_ptr<FileSession>& session, std::uint32_t dataSet,
                     std::optional<std::uint32_t> entry) {
    opl::Result<std::vector<std::uint8_t>> data = std::vector<std::uint8_t>();
    {
        py::gil_scoped_release released;
        const std::lock_guard<std::mutex> held(session->mutex());
        data = binaryData(session, dataSet, entry);
    }
    // valueOr() returns by value; binding the result to a const reference keeps it alive to the
    // end of the function.
    const std::vector<std::uint8_t>& bytes = valueOr(std::move(data));
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The code page is checked before any reading, so an unusable one raises at once. Decoding works
// on plain C++ strings and can therefore run inside readAll() without the GIL. pybind11 makes a
// str of the returned string by decoding it as UTF-8.
std::string memberText(std::shared_ptr<FileSession> session, std::uint32_t dataSet, std::optional<std::uint32_t> entry,
                       std::uint32_t codePage, bool strip) {
    const RecordText decoder = valueOr(RecordText::forCodePage(codePage));
    RecordIterator records(std::move(session), dataSet, entry);
    std::string text;
    records.readAll([&](opl::ByteView record) { decoder.appendLine(text, record, strip); });
    return text;
}

// The report is returned as a string, which pybind11 decodes as UTF-8 into a str, whereas
// memberData() returns bytes unchanged.
std::string memberReport(FileSession& session, std::uint32_t dataSet, const std::string& member) {
    opl::Result<std::vector<std::uint8_t>> report = std::vector<std::uint8_t>();
    {
        py::gil_scoped_release released;
        const std::lock_guard<std::mutex> held(session.mutex());
        session.owner = nullptr;
        if (opl::Status open = session.usable(); open.failed()) report = open.failureValue();
        else report = extractIntoMemory(session.file(), dataSet, member, opl::EXTRACT_TEXT);
    }
    const std::vector<std::uint8_t>& bytes = valueOr(std::move(report));
    return std::string(bytes.begin(), bytes.end());
}

py::list extract(FileSession& session, const std::vector<std::string>& arguments) {
    opl::Result<std::vector<ExtractedFile>> outcome = std::vector<ExtractedFile>();
    {
        py::gil_scoped_release released;
        const std::lock_guard<std::mutex> held(session.mutex());
        session.owner = nullptr;
        if (opl::Status open = session.usable(); open.failed()) outcome = open.failureValue();
        else outcome = extractWithOptions(session.file(), arguments);
    }
    // Python objects are built only from here on, with the GIL held again. An empty member or
    // message becomes None, so a sequential data set is told apart by its member being None.
    py::list files;
    for (const ExtractedFile& f : valueOr(std::move(outcome))) {
        py::dict d;
        d["path"] = f.path;
        d["member"] = f.member.empty() ? py::object(py::none()) : py::object(py::str(f.member));
        d["outcome"] = f.outcome;
        d["records"] = f.records;
        d["message"] = f.message.empty() ? py::object(py::none()) : py::object(py::str(f.message));
        d["severity"] = f.severity;
        files.append(d);
    }
    return files;
}

py::dict create(const std::vector<std::string>& inputs, const std::string& out, const py::dict& settings) {
    opl::CreationRequest request;
    // The request holds only a raw pointer to the code pages, so this shared pointer has to live
    // until the creation is over.
    const std::shared_ptr<const opl::ActiveCodePages> pages = environmentCodePages();
    request.codePages = pages.get();
    request.inputs = inputs;
    request.outputPath = out;
    // Settings that are not given keep the defaults of the request. An unknown name or a value
    // that cannot be cast raises here, before any output is begun.
    for (const auto& [key, value] : settings) {
        const std::string name = py::str(key);
        if (name == "dsn") request.dsn = py::str(value);
        else if (name == "recfm") request.recfm = py::str(value);
        else if (name == "lrecl") request.lrecl = value.cast<std::int64_t>();
        else if (name == "blksize") request.blksize = value.cast<std::uint32_t>();
        else if (name == "from_") request.from = py::str(value);
        else if (name == "to") request.to = py::str(value);
        else if (name == "message") request.messagePath = py::str(value);
        else if (name == "time") request.timeStamp = py::str(value);
        else if (name == "binary") request.binary = value.cast<bool>();
        else if (name == "trunc") request.truncate = value.cast<bool>();
        else if (name == "subst") request.substitute = value.cast<bool>();
        else if (name == "stats") request.statistics = value.cast<bool>();
        else if (name == "replace") request.replace = value.cast<bool>();
        else throw py::type_error("create() got an unexpected keyword argument '" + name + "'");
    }
    std::vector<std::string> notes;
    opl::Result<opl::CreationOutcome> made = opl::CreationOutcome{};
    {
        py::gil_scoped_release released;
        // The callback is called without the GIL, so it gathers the notes in a C++ vector. They
        // become a Python list only when the dictionary is filled.
        made = opl::createTransmittedFile(request, [&notes](const std::string& note) { notes.push_back(note); });
    }
    const opl::CreationOutcome outcome = valueOr(std::move(made));
    py::dict d;
    d["path"] = out;
    d["dsn"] = outcome.dsn;
    d["partitioned"] = outcome.partitioned;
    d["members"] = outcome.members;
    d["records"] = outcome.records;
    d["outcome"] = outcome.placement == opl::Placement::replaced ? "replaced" : "created";
    d["notes"] = notes;
    return d;
}

}  // namespace

}  // namespace pelmor

// Loading this module imports pelmor._errors, which must be importable at that moment. Neither
// class gets a constructor: a Session comes from open() and a RecordIterator from records().
PYBIND11_MODULE(_engine, m) {
    using namespace pelmor;
    m.doc() = "The compiled engine of pelmor; use the pelmor package, not this module.";
    py::object error = py::module_::import("pelmor._errors").attr("Error");
    // The extra reference keeps the class alive after the local object goes out of scope.
    errorType = error.inc_ref().ptr();

    // The shared_ptr holder lets an iterator share ownership with the Python object, so records
    // can still be read after the caller has dropped the Session.
    py::class_<FileSession, std::shared_ptr<FileSession>>(m, "Session")
        .def("listing", &listing)
        .def("records",
             [](std::shared_ptr<FileSession> s, std::uint32_t dataSet, std::optional<std::uint32_t> entry) {
                 return RecordIterator(std::move(s), dataSet, entry);
             })
        .def("data", &memberData)
        .def("text", &memberText)
        .def("report", &memberReport)
        .def("extract", &extract)
        .def("close",
             [](FileSession& s) {
                 // Closing waits for the lock, so a read in progress finishes first. Later calls
                 // ask usable() before they read.
                 py::gil_scoped_release released;
                 const std::lock_guard<std::mutex> held(s.mutex());
                 s.close();
             })
        .def_property_readonly("path", [](FileSession& s) { return s.file().path(); });
    py::class_<RecordIterator>(m, "RecordIterator")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &RecordIterator::next);
    m.def("open", &openSession);
    m.def("create", &create);
}
