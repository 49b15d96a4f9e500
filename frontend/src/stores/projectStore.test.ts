import { ApiError, type DocumentListItem, type Project } from "../api";
import { stubBackend, type RouteAnswer } from "../test/fakeBackend";
import { deferred } from "../test/fakeEventStream";
import { jsonBody, jsonResponse } from "../test/fakeFetch";
import { restoreWorkspaceStoresAfterEach } from "../test/workspaceStores";
import { useAnonymizationStore } from "./anonymizationStore";
import { useDetectionStore } from "./detectionStore";
import { useDocumentStore } from "./documentStore";
import { useProjectStore } from "./projectStore";
import { deleteProject, removeDocument, switchProject } from "./workspaceActions";

restoreWorkspaceStoresAfterEach();
const projects = () => useProjectStore.getState();

const project = (id: string, more: Partial<Project> = {}): Project => ({
  id,
  name: `Project ${id}`,
  has_mapping: false,
  document_count: 0,
  mapping_destroyed_at: null,
  ...more,
});

const listed = (id: string): DocumentListItem => ({
  id,
  filename: `${id}.txt`,
  mime_type: "text/plain",
  status: "uploaded",
  created_at: "2025-01-01T00:00:00Z",
});

const keyRecovery = () => jsonResponse({ detail: "locked", error_code: "KEY_RECOVERY_REQUIRED" }, 423);
const storeUnavailable = () => jsonResponse({ detail: "no keyring", error_code: "CREDENTIAL_STORE_UNAVAILABLE" }, 503);

/** Each project's document list holds one document named after it. */
function backendWith(list: Project[], more: Record<string, RouteAnswer> = {}) {
  const routes: Record<string, RouteAnswer> = { "GET /projects": () => jsonResponse(list) };
  for (const p of list) routes[`GET /projects/${p.id}/documents`] = () => jsonResponse([listed(`${p.id}-doc`)]);
  return stubBackend({ ...routes, ...more });
}

/** An open document with findings and a result, to see it closed. */
function openDocument(id = "open-doc") {
  useDocumentStore.setState({ id, status: "loaded", text: "x" });
  useDetectionStore.getState()._setError("findings of the open document");
  useAnonymizationStore.setState({ anonymizedText: "[PERSON_1]" });
}

function expectDocumentClosed() {
  expect(useDocumentStore.getState().status).toBe("empty");
  expect(useDetectionStore.getState().error).toBeNull();
  expect(useAnonymizationStore.getState().anonymizedText).toBeNull();
}

describe("loading the list", () => {
  it.each<[string, string | null, Project[], string | null]>([
    ["keeps the current project, with its fresh record", "b", [project("a"), project("b", { name: "fresh" })], "b"],
    ["falls back to the default project", "gone", [project("a"), project("default")], "default"],
    ["without a default, the first", "gone", [project("a"), project("b")], "a"],
    ["on first load, the default", null, [project("a"), project("default")], "default"],
    ["with no projects, none", "gone", [], null],
  ])("%s", async (_name, currentId, list, chosen) => {
    if (currentId) useProjectStore.setState({ currentProject: project(currentId) });
    backendWith(list);
    await projects().loadProjects();
    expect(projects().currentProject?.id ?? null).toBe(chosen);
    if (chosen === "b") expect(projects().currentProject?.name).toBe("fresh");
    expect(projects()).toMatchObject({ isLoading: false, initialLoadComplete: true, projects: list });
    expect(projects().projectDocuments).toEqual(chosen ? [listed(`${chosen}-doc`)] : []);
  });

  it("takes the mapping flag of the chosen project", async () => {
    backendWith([project("default", { has_mapping: true })]);
    await projects().loadProjects();
    expect(projects().hasActiveMapping).toBe(true);
  });

  // A key to restore, or a credential store that does not answer: each is
  // marked by a failed list or document list and cleared by the next success.
  it.each<[string, () => Response, "keyRecoveryNeeded" | "credentialStoreUnavailable"]>([
    ["key recovery", keyRecovery, "keyRecoveryNeeded"],
    ["an unavailable credential store", storeUnavailable, "credentialStoreUnavailable"],
  ])("marks %s on a failed list and clears it on the next success", async (_name, failure, flag) => {
    useProjectStore.setState({ projects: [project("a")], currentProject: project("a") });
    stubBackend({ "GET /projects": failure });
    await projects().loadProjects();
    expect(projects()).toMatchObject({ [flag]: true, initialLoadComplete: true, isLoading: false });
    expect(projects().currentProject?.id).toBe("a");

    backendWith([project("a")]);
    await projects().loadProjects();
    expect(projects()).toMatchObject({ keyRecoveryNeeded: false, credentialStoreUnavailable: false });
  });

  it.each<[string, () => Response, "keyRecoveryNeeded" | "credentialStoreUnavailable"]>([
    ["key recovery", keyRecovery, "keyRecoveryNeeded"],
    ["an unavailable credential store", storeUnavailable, "credentialStoreUnavailable"],
  ])("marks %s on a failed document list", async (_name, failure, flag) => {
    useProjectStore.setState({ currentProject: project("a") });
    stubBackend({ "GET /projects/a/documents": failure });
    await projects().loadProjectDocuments("a");
    expect(projects()).toMatchObject({ [flag]: true, isLoadingDocuments: false });
  });

  it("lets the newer of two list loads decide", async () => {
    const older = deferred<Response>();
    let call = 0;
    backendWith([project("b")], { "GET /projects": () => (call++ === 0 ? older.promise : jsonResponse([project("b")])) });
    const first = projects().loadProjects();
    await projects().loadProjects();
    older.resolve(jsonResponse([project("a")]));
    await first;
    expect(projects().projects.map((p) => p.id)).toEqual(["b"]);
  });
});

describe("switching", () => {
  it("closes the open document and loads the new project's list", async () => {
    useProjectStore.setState({ projects: [project("a"), project("b", { has_mapping: true })], currentProject: project("a") });
    openDocument();
    backendWith([project("a"), project("b")]);
    await switchProject("b");
    expectDocumentClosed();
    expect(projects()).toMatchObject({ hasActiveMapping: true, projectDocuments: [listed("b-doc")], isLoadingDocuments: false });
    expect(projects().currentProject?.id).toBe("b");
  });

  it("closes the open document also for the current project", async () => {
    useProjectStore.setState({ projects: [project("a")], currentProject: project("a") });
    openDocument();
    backendWith([project("a")]);
    await switchProject("a");
    expectDocumentClosed();
  });

  it("drops the old project's list that arrives after the switch", async () => {
    const oldList = deferred<Response>();
    useProjectStore.setState({ projects: [project("a"), project("b")], currentProject: project("a") });
    const backend = backendWith([project("a"), project("b")], { "GET /projects/a/documents": () => oldList.promise });
    const loading = projects().loadProjectDocuments("a");
    await switchProject("b");
    expect(backend.requests[0]!.signal?.aborted).toBe(true);
    oldList.resolve(jsonResponse([listed("a-doc")]));
    await loading;
    expect(projects().projectDocuments).toEqual([listed("b-doc")]);
  });

  it("changes nothing for an unknown id, the list in flight still ending its loading", async () => {
    const list = deferred<Response>();
    useProjectStore.setState({ projects: [project("a")], currentProject: project("a") });
    openDocument();
    stubBackend({ "GET /projects/a/documents": () => list.promise });
    const loading = projects().loadProjectDocuments("a");
    expect(projects().isLoadingDocuments).toBe(true);
    await switchProject("nope");
    list.resolve(jsonResponse([listed("a-doc")]));
    await loading;
    expect(projects()).toMatchObject({ isLoadingDocuments: false, projectDocuments: [listed("a-doc")] });
    expect(projects().currentProject?.id).toBe("a");
    expect(useDocumentStore.getState().status).toBe("loaded");
  });

  it("ends the loading of a list whose project stopped being current without a newer load", async () => {
    const list = deferred<Response>();
    useProjectStore.setState({ projects: [project("a")], currentProject: project("a") });
    stubBackend({ "GET /projects/a/documents": () => list.promise, "GET /projects": () => jsonResponse([]) });
    const loading = projects().loadProjectDocuments("a");
    await projects().loadProjects();
    list.resolve(jsonResponse([listed("a-doc")]));
    await loading;
    expect(projects()).toMatchObject({ currentProject: null, isLoadingDocuments: false, projectDocuments: [] });
  });
});

describe("creating, renaming and deleting", () => {
  it("creates a project in front of the list without switching to it", async () => {
    useProjectStore.setState({ projects: [project("default")], currentProject: project("default") });
    const created = project("new", { name: "Default Project" });
    const backend = stubBackend({ "POST /projects": () => jsonResponse(created) });
    expect(await projects().createProject("Default Project")).toEqual(created);
    expect(jsonBody(backend.requests[0])).toEqual({ name: "Default Project" });
    expect(projects().projects.map((p) => p.id)).toEqual(["new", "default"]);
    expect(projects().currentProject?.id).toBe("default");
  });

  it("renames the current project in the list and as current", async () => {
    useProjectStore.setState({ projects: [project("a"), project("b")], currentProject: project("a") });
    const backend = stubBackend({ "PATCH /projects/a": () => jsonResponse(project("a", { name: "Renamed" })) });
    await projects().renameProject("a", "Renamed");
    expect(jsonBody(backend.requests[0])).toEqual({ name: "Renamed" });
    expect(projects().currentProject?.name).toBe("Renamed");
    expect(projects().projects.map((p) => p.name)).toEqual(["Renamed", "Project b"]);
  });

  it.each<[string, () => Promise<unknown>, string]>([
    ["create", () => projects().createProject("x"), "POST /projects"],
    ["rename", () => projects().renameProject("a", "x"), "PATCH /projects/a"],
    ["delete", () => deleteProject("a"), "DELETE /projects/a"],
  ])("a failed %s rejects with the backend's error and changes nothing", async (_name, act, route) => {
    const before = { projects: [project("a"), project("default")], currentProject: project("a") };
    useProjectStore.setState(before);
    stubBackend({ [route]: () => jsonResponse({ detail: "Name taken", error_code: "PROJECT_EXISTS" }, 409) });
    const failure = await act().then(
      () => null,
      (error: unknown) => error,
    );
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure).toMatchObject({ status: 409, detail: "Name taken", code: "PROJECT_EXISTS" });
    expect(projects()).toMatchObject(before);
  });

  it("deleting the current project falls back to the default one and closes the document", async () => {
    useProjectStore.setState({
      projects: [project("a", { has_mapping: true }), project("b"), project("default", { has_mapping: true })],
      currentProject: project("a", { has_mapping: true }),
      projectDocuments: [listed("a-doc")],
    });
    openDocument();
    backendWith([project("default")], { "DELETE /projects/a": () => jsonResponse({}) });
    await deleteProject("a");
    expect(projects().projects.map((p) => p.id)).toEqual(["b", "default"]);
    expect(projects()).toMatchObject({ hasActiveMapping: true, projectDocuments: [listed("default-doc")], isLoadingDocuments: false });
    expect(projects().currentProject?.id).toBe("default");
    expectDocumentClosed();
  });

  it("deleting another project keeps the current one and its document", async () => {
    useProjectStore.setState({ projects: [project("a"), project("b")], currentProject: project("a"), projectDocuments: [listed("a-doc")] });
    openDocument();
    stubBackend({ "DELETE /projects/b": () => jsonResponse({}) });
    await deleteProject("b");
    expect(projects().currentProject?.id).toBe("a");
    expect(projects().projectDocuments).toEqual([listed("a-doc")]);
    expect(useDocumentStore.getState().status).toBe("loaded");
  });

  it("deleting the last project leaves none current", async () => {
    useProjectStore.setState({ projects: [project("a")], currentProject: project("a") });
    stubBackend({ "DELETE /projects/a": () => jsonResponse({}) });
    await deleteProject("a");
    expect(projects()).toMatchObject({ projects: [], currentProject: null, hasActiveMapping: false });
  });
});

describe("removing a document", () => {
  it("lowers the count at once, then takes the re-read project, and closes the open document", async () => {
    const reread = deferred<Response>();
    useProjectStore.setState({
      projects: [project("a", { document_count: 2 })],
      currentProject: project("a", { document_count: 2 }),
      projectDocuments: [listed("d1"), listed("d2")],
    });
    openDocument("d1");
    stubBackend({ "DELETE /documents/d1": () => jsonResponse({}), "GET /projects/a": () => reread.promise });
    await removeDocument("d1");
    expect(projects().projectDocuments).toEqual([listed("d2")]);
    expect(projects().currentProject?.document_count).toBe(1);
    expect(projects().projects[0]!.document_count).toBe(1);
    expectDocumentClosed();

    reread.resolve(jsonResponse(project("a", { document_count: 1, has_mapping: true })));
    await vi.waitFor(() => expect(projects().hasActiveMapping).toBe(true));
  });

  it("keeps the lowered count when the re-read fails, never below zero", async () => {
    useProjectStore.setState({ projects: [project("a")], currentProject: project("a"), projectDocuments: [listed("d1")] });
    stubBackend({ "DELETE /documents/d1": () => jsonResponse({}), "GET /projects/a": () => jsonResponse({}, 500) });
    await removeDocument("d1");
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(projects().currentProject?.document_count).toBe(0);
  });

  it("changes nothing when the delete fails", async () => {
    useProjectStore.setState({ projects: [project("a", { document_count: 1 })], currentProject: project("a", { document_count: 1 }), projectDocuments: [listed("d1")] });
    stubBackend({ "DELETE /documents/d1": () => jsonResponse({ detail: "no" }, 500) });
    await expect(removeDocument("d1")).rejects.toBeInstanceOf(ApiError);
    expect(projects().projectDocuments).toEqual([listed("d1")]);
    expect(projects().currentProject?.document_count).toBe(1);
  });
});
