// Registers the site's service worker (service-worker.js). A page that came without the isolation
// headers, and so cannot run the game's threads, reloads once as soon as the worker serves it.
(() => {
    if (!("serviceWorker" in navigator) || !window.isSecureContext) {
        return;
    }
    const RELOADED = "snowtone-reloaded-for-isolation";
    navigator.serviceWorker.register("service-worker.js").then(() => {
        if (crossOriginIsolated) {
            sessionStorage.removeItem(RELOADED);
            return;
        }
        const reload = () => {
            if (!sessionStorage.getItem(RELOADED)) {
                sessionStorage.setItem(RELOADED, "1");
                location.reload();
            }
        };
        if (navigator.serviceWorker.controller) {
            reload();
        } else {
            navigator.serviceWorker.addEventListener("controllerchange", reload, { once: true });
        }
    }, (error) => console.warn(`The service worker was not registered: ${error.message}`));
})();
